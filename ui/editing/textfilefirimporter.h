#pragma once

// FIR taps read from a text file under the user's choice of separator and decimal mark. The file is read once;
// every change of a choice parses its text again and emits resultChanged. GUI thread only.

#include "core/dsp/frequencygrid.h"

#include <QChar>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

class QStringListModel;

namespace Ost {
class FirFilter;
}

namespace Tav {

class TextFileFirImporter : public QObject
{
    Q_OBJECT

public:
    // The values of Ost::TextFirState.
    enum Status
    {
        Init = 0,
        FileOpenFailed = 1,
        FileReadFailed = 2,
        NonNumericData = 3,
        ReadyForImport = 4,
        ReadyForImportFixedUp = 5
    };
    Q_ENUM(Status)

    // Line feed, C locale. Reads the file and parses it (emitting resultChanged); a file that does not open
    // gives FileOpenFailed, one too large or unreadable FileReadFailed, and nothing is emitted then.
    TextFileFirImporter(const QString &path, const Ost::FrequencyGrid &grid, QObject *parent = nullptr);
    ~TextFileFirImporter() override;

    Status status() const { return m_status; }
    // "Not initialized!", "File open failed." or "File read failed." for states 0 to 2, else empty.
    QString errorString() const;
    bool isFileRead() const { return m_status >= NonNumericData; }
    bool hasResult() const { return m_status == ReadyForImport || m_status == ReadyForImportFixedUp; }

    // The filter of the last successful parse, on the grid, without delay; null otherwise. Owned.
    const Ost::FirFilter *firFilter() const { return m_fir.get(); }
    // The tokens of the last parse, as they stand in the file.
    QStringListModel *stringListModel() const { return m_model; }
    const Ost::FrequencyGrid &grid() const { return m_grid; }

    void setSeparator(QChar separator);
    void setLocale(const QLocale &locale);

Q_SIGNALS:
    void resultChanged();

private:
    void parse();

    QStringListModel *m_model;
    Ost::FrequencyGrid m_grid;
    QString m_text;
    QChar m_separator = QLatin1Char('\n');
    QLocale m_locale = QLocale::c();
    Status m_status = Init;
    std::unique_ptr<Ost::FirFilter> m_fir;
};

} // namespace Tav
