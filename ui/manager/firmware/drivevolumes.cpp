/*
 * Lists the computer's mounted volumes through QStorageInfo, unless another object has been
 * installed to answer in its place.
 */
#include "ui/manager/firmware/drivevolumes.h"

#include <QStorageInfo>

namespace {

DriveVolumes *installedVolumes = nullptr;

} // namespace

DriveVolumes::~DriveVolumes() = default;

QList<DriveVolume> DriveVolumes::mountedVolumes() const
{
    QList<DriveVolume> volumes;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes())
        volumes.append({info.rootPath(), info.name(), info.bytesTotal(), info.isReady(), info.device()});
    return volumes;
}

DriveVolumes &driveVolumes()
{
    static DriveVolumes system;
    // Chosen anew on each call, so after a null install the next call gets the default again.
    return installedVolumes ? *installedVolumes : system;
}

void setDriveVolumes(DriveVolumes *volumes)
{
    installedVolumes = volumes;
}
