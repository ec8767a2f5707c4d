// Firmware files told apart by their headers, from small synthetic files, and the copy without the tag
// header.

#include "core/device/firmware/firmwareuploader.h"

#include "tests/core/device/support/logcapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ost;
using FU = FirmwareUploader;

namespace {

// An existing file is truncated, so one name can be reused for every case. f is flushed and closed
// when it goes out of scope, so the returned path can be read at once.
QString writeFirmwareFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// An image without tags: filler bytes 0x11 with the magic at offset 32. With sameWords false byte
// 133 is changed, but only from a size of 136 on; for a smaller size the flag has no effect.
QByteArray v1Image(int size, bool sameWords)
{
    QByteArray b(size, '\x11');
    b.replace(32, 4, QByteArray::fromHex("efbeadde"));
    if (size >= 136 && !sameWords)
        b[133] = '\x22';
    return b.left(size);
}

} // namespace

TEST(FirmwareIdentification, HeadersTable)
{
    // Where eight tag bytes stand in front of v1Image(...).mid(8), they replace the eight cut off,
    // so the magic stays at offset 32 and the image is recognised although the tags do not match.
    // With plain filler, 40 and 128 bytes give QIB but 130 bytes give WUN, so the length counts as
    // well as the words.
    struct Case
    {
        const char *what;
        QByteArray header;
        int format;
        int family;
    } cases[] = {
        {"8 bytes, zek fwu", ")ZEK)FWU", FU::Fwu, FU::ZEK},
        {"7 bytes", ")ZEK)FW", FU::Unidentified, FU::Other},
        {"qib fwe", QByteArray(")QIB)FWE") + QByteArray(100, 'p'), FU::Fwe, FU::QIB},
        {"cme fwu", ")CME)FWU payload", FU::Fwu, FU::CME},
        {"unknown family", ")ABC)FWE", FU::Fwe, FU::Other},
        {"lower-case format tag", ")KYR)fwe" + QByteArray(40, '\0'), FU::Unidentified, FU::Other},
        {"( instead of ), no magic", QByteArray("(ZEK)FWU") + QByteArray(40, '\0'), FU::Unidentified,
         FU::Other},
        {"( instead of ), magic", QByteArray("(ZEK)FWU") + v1Image(40, true).mid(8), FU::V1Image, FU::QIB},
        {") and no format tag, magic", QByteArray(")ZEKxxxx") + v1Image(200, false).mid(8), FU::V1Image,
         FU::WUN},
        {"image of 40 bytes", v1Image(40, true), FU::V1Image, FU::QIB},
        {"image of 128 bytes", v1Image(128, true), FU::V1Image, FU::QIB},
        {"image of 130 bytes", v1Image(130, true), FU::V1Image, FU::WUN},
        {"image, equal words", v1Image(300, true), FU::V1Image, FU::QIB},
        {"image, words differ", v1Image(300, false), FU::V1Image, FU::WUN},
        {"magic one byte off", QByteArray(33, '\0') + QByteArray::fromHex("efbeadde"), FU::Unidentified,
         FU::Other},
    };
    QTemporaryDir dir;
    for (const Case &k : cases) {
        // The same bytes go in three ways, as a bare header, through an uploader object and
        // through the static file check, and all three must agree on the format.
        const FU::Identity id = FU::identifyHeader(k.header);
        EXPECT_EQ(id.format, k.format) << k.what;
        EXPECT_EQ(id.family, k.family) << k.what;
        const QString path = writeFirmwareFile(dir, QStringLiteral("fw.bin"), k.header);
        // A new uploader per case, so no result of the case before can pass for this one.
        FU uploader(QStringLiteral("tftp_tmp"), nullptr);
        uploader.identifyFirmware(path);
        EXPECT_EQ(uploader.format(), k.format) << k.what;
        EXPECT_EQ(uploader.family(), k.family) << k.what;
        EXPECT_EQ(FU::identifyFile(path), k.format) << k.what;
    }
    // Only the first 255 bytes count: the family words past them are not read.
    QByteArray longImage = v1Image(400, true);
    EXPECT_EQ(FU::identifyHeader(longImage).family, FU::QIB);
}

TEST(FirmwareIdentification, UnreadableFileAndFileName)
{
    QTemporaryDir dir;
    OstTest::LogCapture log;
    FU uploader(QString(), nullptr);
    uploader.identifyFirmware(writeFirmwareFile(dir, QStringLiteral("a.sfwu"), ")ZEK)FWU1234"));
    EXPECT_EQ(uploader.format(), FU::Fwu);
    // The uploader still holds the result of the file before. A failed open must reset format and
    // family, while the file name is still taken from the new path.
    uploader.identifyFirmware(dir.filePath(QStringLiteral("missing.sfwu")));
    EXPECT_EQ(uploader.format(), FU::Unidentified);
    EXPECT_EQ(uploader.family(), FU::Other);
    EXPECT_EQ(uploader.firmwareFileName(), QStringLiteral("missing.sfwu"));
    EXPECT_EQ(log.count(QStringLiteral("could not be opened: does not exist")), 1);
}

TEST(FirmwareIdentification, CopyWithoutHeader)
{
    QTemporaryDir dir;
    // 15 bytes: the 8 of the header are dropped and the 7 of the payload remain.
    const QString source = writeFirmwareFile(dir, QStringLiteral("a.sfwu"), ")ZEK)FWUpayload");
    const QString target = dir.filePath(QStringLiteral("firmware.bin"));
    ASSERT_TRUE(FU::copyWithoutHeader(source, target));
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("payload"));
    // t is opened again below, which QFile refuses while it is still open; the new open also reads
    // from the start.
    t.close();

    // A source of 8 bytes neither creates nor truncates the target.
    const QString eight = writeFirmwareFile(dir, QStringLiteral("b.sfwu"), ")ZEK)FWU");
    // The 8 bytes are all header, so there is no payload to copy and the call fails.
    EXPECT_FALSE(FU::copyWithoutHeader(eight, target));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("payload"));
    t.close();
    EXPECT_FALSE(FU::copyWithoutHeader(eight, dir.filePath(QStringLiteral("new.bin"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.bin"))));
    EXPECT_FALSE(FU::copyWithoutHeader(dir.filePath(QStringLiteral("none")), target));

    // A directory as the target: false, and nothing left behind.
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_FALSE(FU::copyWithoutHeader(source, dir.path()));
    // Hidden entries are listed too, so a leftover file with a leading dot would also show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}
