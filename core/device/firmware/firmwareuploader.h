#pragma once

// Carries one firmware file to one device. Built so far: the identification of the file by its header, which
// selects the container format (and so the upload strategy) and the device family the file is made for.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Ost {

class AbstractBootloaderRepository;

class FirmwareUploader : public QObject
{
    Q_OBJECT
public:
    enum FirmwareFormat
    {
        Fwe = 0,
        Fwu = 1,
        V1Image = 2,
        Unidentified = 3
    };
    Q_ENUM(FirmwareFormat)

    enum FirmwareFamily
    {
        QIB = 0,
        WUN = 1,
        KYR = 2,
        ZEK = 3,
        CMD = 4,
        CME = 5,
        Other = 6
    };
    Q_ENUM(FirmwareFamily)

    // What a header tells; only the first HeaderSize bytes of a file are read.
    struct Identity
    {
        int format = Unidentified;
        int family = Other;
    };
    static constexpr int HeaderSize = 255;
    static constexpr int TagHeaderSize = 8;

    // The repository is not owned; null only for a throw-away uploader that identifies files.
    FirmwareUploader(const QString &tempDirName, AbstractBootloaderRepository *repository,
                     QObject *parent = nullptr);

    // Stores the path and sets format and family from the file's header (Unidentified and Other when the file
    // cannot be read or is not recognised, with a log line).
    void identifyFirmware(const QString &path);
    static int identifyFile(const QString &path);
    // The header bytes alone; never reads past them.
    static Identity identifyHeader(const QByteArray &header);
    // The source without its first 8 bytes replaces the target only when every byte is written; false (and
    // no target created or changed) otherwise, also for a source of 8 bytes or fewer.
    static bool copyWithoutHeader(const QString &source, const QString &target);
    // The firmware path's file name, without directory.
    QString firmwareFileName() const;

    QString firmwarePath() const { return m_firmwarePath; }
    int format() const { return m_format; }
    int family() const { return m_family; }
    QString tempDirName() const { return m_tempDirName; }
    AbstractBootloaderRepository *bootloaderRepository() const { return m_repository; }

private:
    QString m_tempDirName;
    AbstractBootloaderRepository *m_repository;
    QString m_firmwarePath;
    int m_format = Unidentified;
    int m_family = Other;
};

} // namespace Ost
