#pragma once

#include "core/dsp/sampledresponse.h"
#include "core/dsp/textcurveparse.h"

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

class StringTableModel;

// One complex response read from a text or CSV file under the user's choices (header lines, separator, decimal
// mark, column layout, footer). The file is read once; every change of a choice parses its lines again and
// emits resultChanged. The state is a value of Ost::TextCurveState. GUI thread only.
class TextFileCurveImporter : public QObject
{
    Q_OBJECT

public:
    // Reads the file (state 1 when it does not open, 2 when it is too large or has fewer than 2 lines) and
    // parses it with the initial choices. Emits nothing.
    explicit TextFileCurveImporter(const QString &path, QObject *parent = nullptr);
    ~TextFileCurveImporter() override;

    int state() const { return m_state; }
    // "Not initialized!", "File open failed." or "File read failed." for states 0 to 2, empty otherwise.
    QString errorString() const;
    bool isFileRead() const { return m_state >= Ost::TextCurveNotANumber; }

    // Values only when ready.
    const Ost::SampledResponse &result() const { return m_result; }
    // The result's grid when ready; otherwise sample rate −1, 8193 bins, step −π/8192.
    Ost::FrequencyGrid sampleGrid() const;
    StringTableModel *model() const { return m_model; }

    void setHeaderLines(int n);
    void setColumnLayout(int layout);
    void setIgnoreFooter(bool ignore);
    void setSeparator(const QRegularExpression &separator);
    void setLocale(const QLocale &locale);

Q_SIGNALS:
    void headerChanged(const QString &header);
    void footerChanged(const QString &footer);
    void resultChanged();

private:
    void parse();

    StringTableModel *m_model;
    QStringList m_lines;
    Ost::TextCurveSettings m_settings;
    int m_state = Ost::TextCurveNotInitialised;
    Ost::SampledResponse m_result;
};
