#pragma once

// The one device-configuration repository of the application, made by the entry before any window.

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Tav {

// The eleven description files, resolved against the repository's directory.
struct DescriptionFileList
{
    QString base;          // inheritable configurations the others build on
    QString dsp;           // preset type 6500
    QString dsp1;          // 2000
    QString dsp2;          // 6401
    QString dspUser;       // 6501
    QString virtualMatrix; // 6502, 6504
    QString gx;            // 250, 251, 360
    QString tobr;          // 252
    QString ampXover;      // 4000
    QString ampGlobal;     // 4001, 4003
    QString limits;        // limits table (JSON); empty for none

    // Entries 0 to 9, the description files in reading order.
    QStringList descriptionFiles() const;
};

class DCRUniversal : public QObject
{
    Q_OBJECT

public:
    // The files that the program's entry passes with the directory ":/zox".
    static DescriptionFileList builtInFiles();

    // Reads every description file; a description error ends the program with the error's text.
    DCRUniversal(const QDir &directory, const DescriptionFileList &files, QObject *parent = nullptr);
    ~DCRUniversal() override;

    const QDir &directory() const { return m_directory; }
    const DescriptionFileList &files() const { return m_files; }

private:
    void readDescription(const QString &fileName);

    QDir m_directory;
    DescriptionFileList m_files;
};

} // namespace Tav
