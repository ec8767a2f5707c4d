#pragma once

// The computer's mounted volumes as the USB-drive firmware update looks at them: a seam whose default reads
// QStorageInfo and in whose place tests install folders of their own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct DriveVolume
{
    QString rootPath;
    QString name;
    qint64 bytesTotal = 0;
    bool ready = false;
    QByteArray device;

    // As QStorageInfo compares volumes: the same device identifier and root path.
    bool operator==(const DriveVolume &other) const
    {
        return device == other.device && rootPath == other.rootPath;
    }
    bool operator!=(const DriveVolume &other) const { return !(*this == other); }
};

class DriveVolumes
{
public:
    virtual ~DriveVolumes();
    virtual QList<DriveVolume> mountedVolumes() const;
};

// The installed volumes, or the computer's when none is installed. GUI thread only.
DriveVolumes &driveVolumes();
// Installs volumes that the caller keeps alive; null puts the computer's back.
void setDriveVolumes(DriveVolumes *volumes);
