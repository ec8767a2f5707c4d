#include "core/device/firmware/firmwareuploader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Ost {

namespace {

const char *const familyTags[] = {")QIB", ")WUN", ")KYR", ")ZEK", ")CMD", ")CME"};
const QByteArray v1Magic = QByteArray::fromHex("efbeadde");

} // namespace

FirmwareUploader::FirmwareUploader(const QString &tempDirName, AbstractBootloaderRepository *repository,
                                   QObject *parent)
    : QObject(parent), m_tempDirName(tempDirName), m_repository(repository)
{
}

FirmwareUploader::Identity FirmwareUploader::identifyHeader(const QByteArray &header)
{
    Identity id;
    const QByteArray h = header.left(HeaderSize);
    if (h.size() < TagHeaderSize) {
        qCritical() << "Firmware file way too small:" << h.size();
        return id;
    }
    const QByteArray formatTag = h.mid(4, 4);
    if (h.at(0) == ')' && (formatTag == ")FWU" || formatTag == ")FWE")) {
        id.format = formatTag == ")FWE" ? Fwe : Fwu;
        for (int f = QIB; f <= CME; ++f)
            if (h.startsWith(familyTags[f])) {
                id.family = f;
                break;
            }
        return id;
    }
    if (h.mid(32, 4) == v1Magic) {
        id.format = V1Image;
        // Slices cut to the header: two empty ones are equal, slices of different lengths differ.
        id.family = h.mid(128, 4) == h.mid(132, 4) ? QIB : WUN;
        return id;
    }
    qWarning() << "No magic header found, file remains unidentified.";
    return id;
}

void FirmwareUploader::identifyFirmware(const QString &path)
{
    m_firmwarePath = path;
    m_format = Unidentified;
    m_family = Other;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Firmware" << path << "could not be opened.";
        return;
    }
    const Identity id = identifyHeader(file.read(HeaderSize));
    m_format = id.format;
    m_family = id.family;
}

int FirmwareUploader::identifyFile(const QString &path)
{
    FirmwareUploader uploader(QString(), nullptr);
    uploader.identifyFirmware(path);
    return uploader.format();
}

bool FirmwareUploader::copyWithoutHeader(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    in.read(TagHeaderSize);
    const QByteArray rest = in.readAll();
    if (rest.isEmpty() || in.error() != QFileDevice::NoError)
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(rest) != rest.size() || !out.commit()) {
        qWarning() << "Could not write" << target << ":" << out.errorString();
        return false;
    }
    return true;
}

QString FirmwareUploader::firmwareFileName() const
{
    return QFileInfo(m_firmwarePath).fileName();
}

} // namespace Ost
