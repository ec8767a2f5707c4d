/*
 * Runs preset and command requests against a scripted device and checks how they end. A test first
 * fills the scripted side, device.comm.device, with answers, rejections or silent message types,
 * then lets runRequest drive the request to its outcome. That outcome carries the finished flag,
 * the failure reason and the progress values, while writes and received show what went over the
 * wire. A callback given to runRequest reads results from the request itself. The later tests
 * cover the requests a device makes, its text form, and sequences of requests.
 */
#include "core/device/requests/presetrequests.h"

#include "core/device/requests/sequentialrequest.h"
#include "core/device/requests/simplecommandrequest.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/pybytes.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Ost::AbstractRequest;
using OstTest::pyBytes;
using OstTest::runRequest;

namespace {

// Byte i is seed + i * 13, cut to eight bits, so 'a' gives 97, 110, 123 and so on. Two images with
// different seeds differ at every shared position, which makes a swapped or mixed-up image show in
// the comparison.
QByteArray image(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 13);
    return b;
}

// 26-byte preset records: index, up, base, 23-byte name.
const QString record26 = QStringLiteral("struct.pack('<BBB23s', %1, 0, 0, b'%2')");

} // namespace

TEST(SubmitPresetRequest, ImagesGoOneAfterTheOtherByBlockTransfer)
{
    OstTest::TestDevice device(2);
    const QVector<QByteArray> images{image(1300, 'a'), image(513, 'b')};
    auto *request = device.createSubmitPresetRequest(images, {4, 1, 0});
    const auto outcome = runRequest(request);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(device.comm.device.writes.value(6), QList<QByteArray>(images.begin(), images.end()));
    // Image n goes to component n.
    QList<int> components;
    // Messages with RES set are skipped. The exact comparison with {0, 1} then also fails if an
    // image adds a second message without that flag.
    for (const QByteArray &m : device.comm.device.received) {
        const Ost::BasicHeader h(m);
        if (!h.flag(Ost::BasicHeader::RES))
            components << h.component();
    }
    EXPECT_EQ(components, (QList<int>{0, 1}));
    // Progress runs (0 + x) / 2, then (1 + x) / 2.
    ASSERT_FALSE(outcome.progress.isEmpty());
    EXPECT_DOUBLE_EQ(outcome.progress.first(), 0.0);
    // 0.5 is both the end of the first image, (0 + 1) / 2, and the start of the second, (1 + 0) /
    // 2. It has an exact double value, so the exact comparison in contains is enough.
    EXPECT_TRUE(outcome.progress.contains(0.5));
    EXPECT_DOUBLE_EQ(outcome.progress.last(), 1.0);
    // Equal neighbours are allowed, as the end of one image and the start of the next give the
    // same value.
    for (int i = 1; i < outcome.progress.size(); ++i)
        EXPECT_GE(outcome.progress.at(i), outcome.progress.at(i - 1));
}

TEST(SubmitPresetRequest, NoImageFailsAfterSendReturns)
{
    OstTest::TestDevice device(1);
    const auto outcome = runRequest(device.createSubmitPresetRequest({}, {1, 0, 0}));
    EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError);
    EXPECT_TRUE(device.comm.device.received.isEmpty());
}

TEST(RetrievePresetListRequest, Answers)
{
    // entries, reportedBank and versionInfo are compared only when ok is true, and log only when
    // it is false. Failing rows therefore carry zeros in the first three, and passing rows a
    // nullptr in the last.
    struct Case
    {
        const char *name;
        // A Python expression, evaluated by pyBytes into the bytes the device answers with.
        QString block;
        bool ok;
        int entries, reportedBank;
        quint16 versionInfo;
        const char *log;
    };
    // The first arg fills %1 with the index and the second fills %2 with the name. Joined with " +
    // ", the three records are one Python expression of 3 * 26 = 78 bytes.
    const QString three =
        QStringList{record26.arg(1).arg("One"), record26.arg(2).arg("Two"), record26.arg(3).arg("Three")}
            .join(QStringLiteral(" + "));
    // A block starts with four bytes: flags in the first, the bank as a signed little-endian word
    // in the last two, so FF FF is -1 and FF 00 is 255. With flag 0x40, version info follows whose
    // length counts itself: 4, 7, 0, 0 is four bytes long and reports 0x107. In the cut case, nine
    // bytes less four of header and four of version info leave the logged remainder of 1.
    const Case cases[] = {
        {"26-byte entries and a partial one", "bytes([0, 0, 0xFF, 0xFF]) + " + three + " + bytes(10)", true,
         3, -1, 0, nullptr},
        {"version info of 4", "bytes([0x40, 0, 2, 0, 4, 7, 0, 0]) + " + three, true, 3, 2, 0x107, nullptr},
        {"version info of 6", "bytes([0x40, 0, 2, 0, 6, 9, 0, 0, 0, 0]) + " + three, true, 3, 2, 0x109,
         nullptr},
        {"32-byte entries and version info", "bytes([0x50, 0, 0xFF, 0, 4, 1, 0, 0]) + bytes(64)", true, 2,
         255, 0x101, nullptr},
        {"too small", "bytes([0, 0, 0])", false, 0, 0, 0, "PresetListRequest block data size too small 3"},
        {"unsupported flags", "bytes([0x01, 0, 0, 0])", false, 0, 0, 0, "Received unsupported CRT flags 0b1"},
        {"version info missing", "bytes([0x40, 0, 0, 0, 4, 1])", false, 0, 0, 0,
         "PresetListRequest: missing announced version info 2"},
        {"version info length 3", "bytes([0x40, 0, 0, 0, 3, 1, 0, 0])", false, 0, 0, 0,
         "PresetListRequest: unexexpected version info byteSize 3"},
        {"version info cut", "bytes([0x40, 0, 0, 0, 8, 1, 0, 0, 0])", false, 0, 0, 0,
         "PresetListRequest: missing anounced version info byteSize 8 , remaining = 1"},
    };
    for (const Case &c : cases) {
        // Log and device are new for each case, so the count of exactly one message below cannot
        // include an earlier case.
        OstTest::LogCapture log;
        OstTest::TestDevice device(1);
        device.comm.device.readData[3] = pyBytes(c.block);
        auto *request = new Ost::RetrievePresetListRequest(&device);
        request->send();
        Ost::PresetInfoList list;
        // No passing row expects -9 or 0xFFFF, so a callback that never ran fails the comparisons
        // below.
        int bank = -9;
        quint16 version = 0xFFFF;
        const auto outcome = runRequest<Ost::RetrievePresetListRequest>(request, [&](auto *r) {
            list = r->presetList();
            bank = r->reportedBank();
            version = r->versionInfo();
        });
        EXPECT_EQ(outcome.finished, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError) << c.name;
            EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1) << c.name << "\n"
                                                                << log.all().join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(list.listSize(0), c.entries) << c.name;
        EXPECT_EQ(bank, c.reportedBank) << c.name;
        EXPECT_EQ(version, c.versionInfo) << c.name;
        // The row with two entries is made of zero bytes and has no name to compare.
        if (c.entries == 3)
            EXPECT_EQ(list.nameAt(2), QStringLiteral("Three")) << c.name;
    }
}

TEST(RetrievePresetListRequest, EveryComponentsListIsKept)
{
    // Each component answers with its own list; the request's list holds them in answer order.
    OstTest::TestDevice device(2);
    // The queue gives successive reads different answers. The lists have different lengths and
    // both use index 1, so swapping them or merging them by index would show.
    device.comm.device.readQueue[3] = {pyBytes("bytes([0, 0, 0, 0]) + " + record26.arg(1).arg("Zero")),
                                       pyBytes("bytes([0, 0, 0, 0]) + " + record26.arg(1).arg("One") + " + " +
                                               record26.arg(2).arg("Two"))};
    auto *request = new Ost::RetrievePresetListRequest(&device);
    request->send();
    Ost::PresetInfoList list;
    const auto outcome =
        runRequest<Ost::RetrievePresetListRequest>(request, [&](auto *r) { list = r->presetList(); });
    ASSERT_TRUE(outcome.finished);
    // Stops the test here if the second list is missing, since the lines below read component 1.
    ASSERT_EQ(list.componentCount(), 2);
    EXPECT_EQ(list.listSize(0), 1);
    EXPECT_EQ(list.listSize(1), 2);
    EXPECT_EQ(list.componentList(1).at(1).name, QStringLiteral("Two"));
}

TEST(RetrieveXoverPresetInfoListRequest, RefusedBlocks)
{
    // The first block is shorter than the four header bytes. The second is long enough, so its
    // flag byte has to be the cause, and the third has a zero header followed by seven bytes that
    // form no list.
    const std::pair<const char *, QByteArray> cases[] = {
        {"three bytes", QByteArray(3, '\0')},
        {"flags", QByteArray::fromHex("01000000") + QByteArray(200, '\0')},
        {"broken list", QByteArray(4, '\0') + QByteArray(7, 'x')},
    };
    for (const auto &[name, block] : cases) {
        OstTest::TestDevice device(1);
        device.comm.device.readData[3] = block;
        auto *request = new Ost::RetrieveXoverPresetInfoListRequest(&device);
        request->send();
        const auto outcome = runRequest(request);
        EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError) << name;
    }
}

TEST(SimpleCommandRequest, AnswerCarryingANotificationReachesTheDeviceFirst)
{
    OstTest::TestDevice device(1);
    device.comm.device.answerPayloads[17] = QByteArray::fromHex("80000000");
    auto *request = new Ost::SimpleCommandRequest(&device, [](Ost::AbstractDeviceCommandFactory *f) {
        return QList<Ost::DeviceCommand>{f->identify(0)};
    });
    request->send();
    int seenAtFinish = -1;
    // The count is taken inside the callback, because a count taken after runRequest could not
    // tell whether the notification came before or after the finish.
    const auto outcome = runRequest<Ost::SimpleCommandRequest>(
        request, [&](auto *) { seenAtFinish = device.ancillary.size(); });
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(seenAtFinish, 1);

    // 0x7F sets every bit of the first byte except the top one, the bit that 0x80 set above. The
    // count on the same device must therefore stay at 1.
    device.comm.device.answerPayloads[17] = QByteArray::fromHex("7F000000");
    auto *plain = new Ost::SimpleCommandRequest(&device, [](Ost::AbstractDeviceCommandFactory *f) {
        return QList<Ost::DeviceCommand>{f->identify(0)};
    });
    plain->send();
    EXPECT_TRUE(runRequest(plain).finished);
    EXPECT_EQ(device.ancillary.size(), 1);
}

TEST(Device, RequestsItMakes)
{
    OstTest::TestDevice device(1);
    // With type 7 unanswered the erase below stays pending, so abort meets a request that is still
    // running.
    device.comm.device.silentTypes << 7;
    QSignalSpy cusCon(&device, &Ost::Device::cusConListChangePossible);
    // Recall: 2000 ms; erase: 20000 ms and, for the custom controllers, a notice whatever the outcome.
    auto *recall = device.recallPresetRequest({3, 0, 0}, 1);
    EXPECT_EQ(recall->timeout(), 2000);
    EXPECT_TRUE(runRequest(recall).finished);
    auto *erase = device.eraseRequest(12);
    EXPECT_EQ(erase->timeout(), 20000);
    erase->abort();
    // Lets anything the abort left in the event queue arrive before the notices are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(cusCon.size(), 1);
    device.comm.device.silentTypes.clear();
    EXPECT_TRUE(runRequest(device.eraseRequest(12)).finished);
    EXPECT_EQ(cusCon.size(), 2);
    // Erasing 10 instead of 12 leaves the count at 2, so the notice depends on which list is
    // erased.
    EXPECT_TRUE(runRequest(device.eraseRequest(10)).finished);
    EXPECT_EQ(cusCon.size(), 2);
    // The firmware switch is not started.
    auto *fwu = device.switchToFirmwareUpdateRequest(true);
    EXPECT_FALSE(fwu->isStarted());
    delete fwu;
}

TEST(Device, IdentityText)
{
    OstTest::TestDevice device(1);
    EXPECT_TRUE(device.isOnline());
    EXPECT_EQ(device.toString(), QStringLiteral("\"\" (uid=0x1234, dti=0x0, fw=0.0.0.0)"));
    // The type starts at byte 0, the firmware is the little-endian word at bytes 4 to 7, and the
    // name starts at byte 33. Bytes 4, 3, 2, 1 thus read as 1.2.3.4. The type 0x9a is above 0x7F,
    // so a sign-extended read would show in the text.
    QByteArray e(68, '\0');
    e[0] = char(0x9a);
    e[4] = 4, e[5] = 3, e[6] = 2, e[7] = 1;
    e.replace(33, 5, "Amp 1");
    device.data.appendEntry(e);
    device.comm.device.setUniqueId(0x12ab);
    EXPECT_EQ(device.toString(), QStringLiteral("\"Amp 1\" (uid=0x12ab, dti=0x9a, fw=1.2.3.4)"));
}

TEST(SimpleSequentialRequest, WeightsAndFirstFailure)
{
    OstTest::TestDevice device(1);
    auto identify = [&] {
        auto *r = new Ost::SimpleCommandRequest(&device, [](Ost::AbstractDeviceCommandFactory *f) {
            return QList<Ost::DeviceCommand>{f->identify(0)};
        });
        r->send();
        return r;
    };
    auto *all = new Ost::SimpleSequentialRequest({identify(), identify(), identify()});
    const auto outcome = runRequest(all);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.progress.size(), 3);
    // Thirds have no exact double value, hence the tolerance around 1/3, 2/3 and 1.
    for (int i = 0; i < outcome.progress.size(); ++i)
        EXPECT_NEAR(outcome.progress.at(i), (i + 1) / 3.0, 1e-12);

    // The second is rejected: the third, which the device leaves unanswered, is aborted, and the whole fails
    // with the second's reason.
    auto command = [&](std::function<Ost::DeviceCommand(Ost::AbstractDeviceCommandFactory *)> op) {
        // op is captured by copy, because the request may call it after this lambda has returned
        // and its parameter is gone.
        auto *r = new Ost::SimpleCommandRequest(
            &device, [op](Ost::AbstractDeviceCommandFactory *f) { return QList<Ost::DeviceCommand>{op(f)}; });
        r->send();
        return r;
    };
    device.comm.device.rejections[18] = 3;
    // Reboot, the third command, gets no answer, so it cannot finish by itself before the second
    // one fails.
    device.comm.device.silentTypes << 12;
    auto *first = identify();
    auto *second = command([](auto *f) { return f->sendParameterPair(1, 2); });
    auto *third = command([](auto *f) { return f->reboot(); });
    QSignalSpy thirdFailed(third, &AbstractRequest::failed);
    auto *mixed = new Ost::SimpleSequentialRequest({first, second, third});
    const auto failed = runRequest(mixed);
    EXPECT_EQ(failed.reason, AbstractRequest::Rejected);
    ASSERT_EQ(thirdFailed.size(), 1);
    EXPECT_EQ(thirdFailed.at(0).at(0).value<AbstractRequest::FailureReason>(), AbstractRequest::Aborted);

    // An empty sequence has no part whose end could complete it, and still has to finish.
    EXPECT_TRUE(runRequest(new Ost::SimpleSequentialRequest({})).finished);
}
