// Firmware requests against the scripted device: bootloader versions per component, images sent per
// component, and the cases that must not send anything.

#include "core/device/firmware/firmwarerequests.h"
#include "core/device/protocol/basicheader.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

// Sends version and upload requests to a test device with a set number of components and compares
// the results, and what the device received, with a table of cases. A test sets the answer first,
// then sends the request and runs it to its outcome; received messages and recorded writes are
// read only after that. The two numbers are the message types under which answers are set, writes
// looked up and sent headers checked.
constexpr quint8 FirmwareType = 11;
constexpr quint8 VersionType = 2;

} // namespace

TEST(FirmwareRequests, VersionsOfEveryComponent)
{
    struct Case
    {
        const char *what;
        // Bytes 6 to 9 give the current version and bytes 10 to 13 the required one, lowest part
        // first: 05 04 03 02 reads as 2, 3, 4, 5. A payload that stops after 05 04 still gives 0,
        // 0, 4, 5, because missing bytes count as zero.
        QByteArray payload;
        FirmwareVersionNumber current;
        FirmwareVersionNumber required;
    } cases[] = {
        {"full", QByteArray::fromHex("0000aaaaaaaa050403020d0c0b0a"), FirmwareVersionNumber(2, 3, 4, 5),
         FirmwareVersionNumber(10, 11, 12, 13)},
        {"8 bytes", QByteArray::fromHex("0000aaaaaaaa0504"), FirmwareVersionNumber(0, 0, 4, 5),
         FirmwareVersionNumber(0, 0, 0, 0)},
        {"empty", QByteArray(), FirmwareVersionNumber(0, 0, 0, 0), FirmwareVersionNumber(0, 0, 0, 0)},
    };
    for (const Case &k : cases) {
        OstTest::TestDevice dev(3);
        dev.comm.device.answerPayloads[VersionType] = k.payload;
        auto *request = new FirmwareVersionRequest(&dev);
        request->send();
        QVector<FirmwareVersionNumber> current, required;
        const OstTest::Outcome o =
            OstTest::runRequest<FirmwareVersionRequest>(request, [&](FirmwareVersionRequest *r) {
                for (int i = 0; i < r->recordCount(); ++i) {
                    current << r->currentBootloaderVersion(i);
                    required << r->requiredBootloaderVersion(i);
                }
            });
        EXPECT_TRUE(o.finished) << k.what;
        // The same payload answers all three components, so each list must hold three equal
        // entries; a wrong recordCount() would show here too.
        EXPECT_EQ(current, QVector<FirmwareVersionNumber>(3, k.current)) << k.what;
        EXPECT_EQ(required, QVector<FirmwareVersionNumber>(3, k.required)) << k.what;
        // Leaves the test on a wrong count, since at(c) below needs three messages.
        ASSERT_EQ(dev.comm.device.received.size(), 3) << k.what;
        for (int c = 0; c < 3; ++c) {
            const BasicHeader sent(dev.comm.device.received.at(c));
            EXPECT_EQ(sent.messageType(), VersionType);
            EXPECT_EQ(sent.component(), c);
            EXPECT_TRUE(sent.flag(BasicHeader::REQ));
            EXPECT_EQ(sent.payload(), QByteArray::fromHex("01000000"));
        }
    }
}

TEST(FirmwareRequests, ImagesPerComponentWithProgress)
{
    const QByteArray image(1024, 'f');
    struct Case
    {
        int mode;
        int component;
        // One command per addressed component: 255 reaches all three, 1 just that one.
        int commands;
    } cases[] = {{FirmwareUploadRequest::FirmwareMode, 255, 3},
                 {FirmwareUploadRequest::BootloaderMode, 1, 1}};
    for (const Case &k : cases) {
        OstTest::TestDevice dev(3);
        auto *request = new FirmwareUploadRequest(&dev, k.mode, image, k.component);
        request->send();
        const OstTest::Outcome o = OstTest::runRequest(request);
        EXPECT_TRUE(o.finished) << k.component;
        ASSERT_EQ(dev.comm.device.writes.value(FirmwareType).size(), k.commands) << k.component;
        for (const QByteArray &w : dev.comm.device.writes.value(FirmwareType))
            EXPECT_EQ(w, image);
        ASSERT_EQ(dev.comm.queued.size(), k.commands);
        EXPECT_EQ(dev.comm.queued.first().header()->payload().right(4),
                  QByteArray::fromHex(k.mode == 1 ? "01000000" : "00000000"));
        // Each of three commands is worth a third, so 1/3 for the finished first plus half of 1/3
        // for the second gives 0.5.
        if (k.commands == 3)
            EXPECT_TRUE(o.progress.contains(0.5)) << "first answer and half of the second";
        for (double p : o.progress)
            EXPECT_LE(p, 1.0);
    }
}

TEST(FirmwareRequests, NothingToSendFailsOnceSent)
{
    // Declared outside the loop because the file case refers to it by reference; no file is
    // written into it, so the path cannot be opened.
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        std::function<DeviceRequest *(Device *)> make;
        bool v1;
    } cases[] = {
        {"empty image", [](Device *d) { return new FirmwareUploadRequest(d, 0, QByteArray(), 255); }, false},
        {"unreadable file",
         [&](Device *d) { return FirmwareUploadRequest::fromFile(d, dir.filePath("missing"), 0, 255); },
         false},
        {"versions of a V1 device", [](Device *d) { return new FirmwareVersionRequest(d); }, true},
    };
    for (const Case &k : cases) {
        OstTest::TestDevice dev(2);
        // Reports protocol version 0 and, as the sole entry of the factory list, takes the place
        // of the usual ones for the V1 case.
        struct NoFactory : AbstractDeviceCommandFactory
        {
            void setConnectionInfo(const ConnectionInfo &) override {}
            void setComponentCount(int) override {}
            ConnectionInfo connectionInfo() const override { return {}; }
            int protocolVersion() const override { return 0; }
        } v1Factory;
        if (k.v1)
            dev.factories = {&v1Factory};
        OstTest::LogCapture log;
        DeviceRequest *request = k.make(&dev);
        bool endedInSend = false;
        // Connected before send() so that a failure raised inside the call would be noticed. The
        // flag must still be false right after it; the failure itself arrives while runRequest()
        // waits.
        QObject::connect(request, &AbstractRequest::failed, [&] { endedInSend = true; });
        request->send();
        EXPECT_FALSE(endedInSend) << k.what; // deferred
        const OstTest::Outcome o = OstTest::runRequest(request);
        EXPECT_EQ(o.reason, AbstractRequest::ProcessingError) << k.what;
        EXPECT_TRUE(dev.comm.device.received.isEmpty()) << k.what;
    }
}
