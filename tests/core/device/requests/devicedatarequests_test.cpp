/*
 * Runs device-data queries, device-data submits and active-preset queries against a scripted
 * loopback device and checks what the requests make of its answers. A test first stores an answer
 * under its message type, then starts the request, and runRequest() reports how it ended; results
 * are copied out in the callback, which gets the request. A query sends one command per component
 * of its factory and gathers the answers into one DeviceData. The submit test looks at the
 * messages the device received instead, and the IP conflict test swaps the loopback for a
 * communicator that only queues, so that it can send the answers itself.
 */
#include "core/device/requests/devicedatarequests.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/pybytes.h"

#include <QCoreApplication>

#include <memory>

#include <gtest/gtest.h>

using Ost::AbstractRequest;
using OstTest::runRequest;

namespace {

// A device-data entry named as given (Latin-1 from byte 33), device type 0x9a.
QByteArray entry(const QByteArray &name)
{
    // From byte 33 there are 35 bytes left for the name. A shorter one is followed by zeros; one
    // of 35 fills the entry to its last byte and has no zero behind it.
    QByteArray e(68, '\0');
    e[0] = char(0x9a);
    e.replace(33, name.size(), name);
    return e;
}

} // namespace

TEST(RetrieveDeviceDataRequest, OneEntryPerComponentWithItsExtension)
{
    OstTest::TestDevice device(3);
    // Two zero bytes of flags, the 68-byte entry, and whatever follows is the extension. The
    // answer is stored by message type, so all three components give the same one, and "ext" is
    // expected three times below.
    device.comm.device.answerPayloads[2] = QByteArray(2, '\0') + entry("Amp 1") + QByteArray("ext");
    Ost::RetrieveDeviceDataRequest *request =
        new Ost::RetrieveDeviceDataRequest(&device.factory, &device.comm);
    request->send();
    Ost::DeviceData data;
    Ost::DdeList extensions;
    quint32 uid = 0;
    const auto outcome = runRequest<Ost::RetrieveDeviceDataRequest>(request, [&](auto *r) {
        data = r->deviceData();
        extensions = r->deviceDataExtensions();
        uid = r->uniqueId();
        EXPECT_EQ(r->targetAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(data.entryCount(), 3);
    EXPECT_EQ(data.name(), QStringLiteral("Amp 1"));
    EXPECT_EQ(extensions, (Ost::DdeList{QByteArray("ext"), QByteArray("ext"), QByteArray("ext")}));
    EXPECT_EQ(uid, device.comm.device.uniqueId());
    EXPECT_EQ(device.comm.device.received.size(), 3);
}

// Any host that is polled may answer the query: an answer larger than any device's is refused at its start,
// so that a few hosts cannot make the program hold their transfers' megabytes.
TEST(RetrieveDeviceDataRequest, AnAnswerLargerThanADevicesIsRefused)
{
    // The limit itself still passes and one byte more does not.
    for (const qint64 size :
         {Ost::RetrieveDeviceDataRequest::MaxAnswerSize, Ost::RetrieveDeviceDataRequest::MaxAnswerSize + 1}) {
        SCOPED_TRACE(size);
        OstTest::TestDevice device(1);
        QByteArray answer = QByteArray(2, '\0') + entry("Amp 1");
        // Pads the 70 valid bytes with zeros to exactly the wanted size, so that nothing but the
        // size can decide the outcome.
        answer.append(QByteArray(int(size) - answer.size(), '\0'));
        device.comm.device.readData.insert(2, answer);
        auto *request = new Ost::RetrieveDeviceDataRequest(&device.factory, &device.comm);
        request->send();
        const auto outcome = runRequest<Ost::RetrieveDeviceDataRequest>(request, [](auto *) {});
        // Both sizes have to end the request: a refusal must be a failure, not a request that
        // waits for good.
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.finished, size <= Ost::RetrieveDeviceDataRequest::MaxAnswerSize);
    }
}

TEST(RetrieveDeviceDataRequest, NeedsItsFactoryOnlyWhileItIsMade)
{
    // The manager's one serial factory is set to port after port, and a device's goes with the device.
    OstTest::LoopbackCommunicator comm;
    comm.device.answerPayloads[2] = QByteArray(2, '\0') + entry("Amp 1");
    auto factory = std::make_unique<Ost::V2DeviceCommandFactory>(
        2, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 0);
    auto *request = new Ost::RetrieveDeviceDataRequest(factory.get(), &comm);
    // Gone after the constructor and before send(), so the request has to have taken both commands
    // and the target address from it by then. The two commands and the address checked below show
    // that it did.
    factory.reset();
    request->send();
    QHostAddress target;
    const auto outcome =
        runRequest<Ost::RetrieveDeviceDataRequest>(request, [&](auto *r) { target = r->targetAddress(); });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(target, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(comm.device.received.size(), 2);
}

TEST(RetrieveDeviceDataRequest, RefusedAnswers)
{
    struct Case
    {
        const char *name;
        QByteArray payload;
        bool finished;
        const char *log;
    };
    // The smallest answer is 2 + 68 = 70 bytes, so 69 is one short. A name of 31 characters is
    // still followed by a zero; the last case writes 35, filling bytes 33 to 67, and is refused.
    // The flags literal needs its explicit length, as its second byte is a zero that would
    // otherwise end the string.
    const Case cases[] = {
        {"exactly 70 bytes", QByteArray(2, '\0') + entry("A"), true, nullptr},
        {"69 bytes", (QByteArray(2, '\0') + entry("A")).chopped(1), false,
         "Size of received data is too small: 69"},
        {"flags", QByteArray("\x01\x00", 2) + entry("A"), false, "Received unsupported CRT flags 0b1"},
        {"31 characters", QByteArray(2, '\0') + entry(QByteArray(31, 'n')), true, nullptr},
        {"32 characters", QByteArray(2, '\0') + entry(QByteArray(35, 'n')), false, "Received invalid data."},
    };
    for (const Case &c : cases) {
        OstTest::LogCapture log;
        OstTest::TestDevice device(1);
        device.comm.device.answerPayloads[2] = c.payload;
        auto *request = new Ost::RetrieveDeviceDataRequest(&device.factory, &device.comm);
        request->send();
        // Starts at -1 so that a callback that never ran is not taken for an empty list.
        int extensions = -1;
        const auto outcome = runRequest<Ost::RetrieveDeviceDataRequest>(
            request, [&](auto *r) { extensions = r->deviceDataExtensions().size(); });
        EXPECT_EQ(outcome.finished, c.finished) << c.name;
        if (c.finished) {
            // Even an answer without bytes behind its entry adds an element, an empty one, so the
            // list keeps one extension per component.
            EXPECT_EQ(extensions, 1) << c.name;
        } else {
            EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError) << c.name;
            EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1) << c.name;
        }
    }
}

TEST(RetrieveDeviceDataRequest, AnswerFromAnotherDeviceIsAnIpConflict)
{
    // The engine is bypassed so that two unique ids reach the request.
    struct Quiet : Ost::DeviceCommunicator
    {
        QList<Ost::DeviceCommand> queued;
        void queueCmd(Ost::DeviceCommand cmd) override { queued << cmd; }
        void cancelCmd(Ost::DeviceCommand) override {}
    } comm;
    Ost::V2DeviceCommandFactory factory(2, Ost::ConnectionInfo(QHostAddress::LocalHost), 0);
    OstTest::LogCapture log;
    auto *request = new Ost::RetrieveDeviceDataRequest(&factory, &comm);
    request->send();
    QCoreApplication::processEvents();
    // Guards the at(i) below: there must be one queued command for each of the two answers.
    ASSERT_EQ(comm.queued.size(), 2);
    const QByteArray payload = QByteArray(2, '\0') + entry("A");
    OstTest::ScriptedDevice first(0x11), second(0x22);
    for (int i = 0; i < 2; ++i) {
        const OstTest::ScriptedDevice &who = i == 0 ? first : second;
        // Each answer is built from the header of the command it replies to, so the sender's id is
        // what sets the two apart. 0x11 answers first and becomes the expected device; 0x22 then
        // contradicts it, and the log has to name them in that order.
        const Ost::DeviceCommand cmd = comm.queued.at(i);
        Q_EMIT comm.receivedResponse(
            cmd,
            QSharedPointer<Ost::BasicHeader>::create(who.answer(cmd.header()->toByteArray(), {}, payload)),
            {});
    }
    const auto outcome = runRequest(request);
    EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError);
    EXPECT_EQ(
        log.count(QStringLiteral("The request sent to 0x11 was answered by 0x22 . Is there an IP conflict?")),
        1);
}

TEST(SubmitDeviceDataRequest, EntryOrRawBytes)
{
    OstTest::TestDevice device(1);
    device.data.appendEntry(entry("Old"));
    // A copy, so that the device keeps the name "Old" and the new name can reach it only through
    // the submit.
    Ost::DeviceData renamed = device.data;
    renamed.setName(QStringLiteral("New"));
    const auto plain = runRequest(device.submitDeviceDataRequest(renamed, 0));
    EXPECT_TRUE(plain.finished);
    const auto raw = runRequest(device.submitDeviceInfoRequest(QByteArray("\x04\x05raw"), 0));
    EXPECT_TRUE(raw.finished);
    ASSERT_EQ(device.comm.device.received.size(), 2);
    const Ost::BasicHeader first(device.comm.device.received.at(0)),
        second(device.comm.device.received.at(1));
    // The first two bytes tell the forms apart: 00 00 goes before a whole entry, 01 00 before raw
    // bytes, which follow unchanged.
    EXPECT_EQ(first.payload(), QByteArray(2, '\0') + renamed.entry(0));
    EXPECT_EQ(second.payload(), QByteArray("\x01\x00", 2) + QByteArray("\x04\x05raw"));
}

TEST(ActivePresetIdRequest, Answers)
{
    struct Case
    {
        const char *payload;
        bool ok;
        Ost::PresetInfoList::Index active, base;
        bool dirty;
    };
    // The second byte holds the flags. Over these rows, 0x01 goes with dirty, 0x02 with a 1 in the
    // active index's second number, 0x04 with a base of its own and 0x08 with third numbers. Thus
    // 0E 05 03 02 07 gives active 5,1,2 and base 3,0,7, while 03 09 has no 0x04 and the base
    // repeats 9,1,0. The size needed depends on the flags too: five bytes do for 04 but not for
    // 0E.
    const Case cases[] = {
        {"0003090000", true, {9, 1, 0}, {9, 1, 0}, true},
        {"0004050300", true, {5, 0, 0}, {3, 0, 0}, false},
        {"000E0503020700", true, {5, 1, 2}, {3, 0, 7}, false},
        {"000E050302", false, {}, {}, false},
        {"000309", false, {}, {}, false},
    };
    for (const Case &c : cases) {
        OstTest::LogCapture log;
        OstTest::TestDevice device(1);
        device.comm.device.answerPayloads[4] = QByteArray::fromHex(c.payload);
        Ost::PresetInfoList::Index active, base;
        bool dirty = false;
        const auto outcome =
            runRequest<Ost::ActivePresetIdRequest>(device.createActivePresetIdRequest(), [&](auto *r) {
                active = r->activeIndex();
                base = r->baseIndex();
                dirty = r->isDirty();
            });
        EXPECT_EQ(outcome.finished, c.ok) << c.payload;
        if (!c.ok) {
            EXPECT_EQ(log.count(QStringLiteral("Size of received msg too small")), 1) << c.payload;
            // A refused answer fills in no index, so there is nothing further to compare.
            continue;
        }
        EXPECT_EQ(active, c.active) << c.payload;
        EXPECT_EQ(base, c.base) << c.payload;
        EXPECT_EQ(dirty, c.dirty) << c.payload;
    }
}
