// Whoever answers, an answer costs the program no more than its request needs: every request kind that reads
// by block transfer bounds the answer at its start (those not listed by the default of every command, as a
// preset read), and a larger one ends the request at once, asked once.

#include "core/device/requests/cusconrequests.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"

#include <functional>

#include <gtest/gtest.h>

using Ost::AbstractRequest;
using Ost::BasicRequest;

TEST(AnswerBound, EveryReadingRequestRefusesALargerAnswerAtItsStart)
{
    struct Kind
    {
        const char *name;
        quint8 type; // the message type the request reads
        qint64 bound;
        std::function<BasicRequest *(OstTest::TestDevice &)> make;
    };
    const Kind kinds[] = {
        {"device data", 2, 64 * 1024,
         [](OstTest::TestDevice &d) { return new Ost::RetrieveDeviceDataRequest(&d.factory, &d.comm); }},
        // The flags and one entry for each of the 256 slots.
        {"custom-control list", 3, 4 + 256 * 64,
         [](OstTest::TestDevice &d) { return new Ost::RetrieveCusconListRequest(&d); }},
        // 256 controls of 255 connections and 255 bands, and the largest display block.
        {"custom-control definition", 13, 256 * (28 + 255 * 8 + 255 * 12) + 0xFFFF,
         [](OstTest::TestDevice &d) { return new Ost::RetrieveCusConDefinitionRequest("cc", &d); }},
        // The flag word and 256 value records of 3 + 255 bytes.
        {"custom-control values", 16, 2 + 256 * 258,
         [](OstTest::TestDevice &d) { return new Ost::RetrieveCusConValuesRequest("cc", &d); }},
        // A preset as the device stores it: no request bounds it closer than any command.
        {"preset", 6, 4 << 20,
         [](OstTest::TestDevice &d) {
             return new Ost::RetrievePresetRequest(&d, Ost::PresetInfoList::Index{}, 0, true);
         }},
    };
    for (const Kind &kind : kinds) {
        for (const qint64 size : {kind.bound, kind.bound + 1}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << size << " bytes");
            OstTest::LogCapture log;
            OstTest::TestDevice device(1);
            device.comm.device.readData.insert(kind.type, QByteArray(int(size), '\0'));
            BasicRequest *request = kind.make(device);
            request->send();
            const OstTest::Outcome outcome = OstTest::runRequest<BasicRequest>(request);
            ASSERT_TRUE(outcome.ended);
            const QList<QByteArray> &received = device.comm.device.received;
            if (size <= kind.bound) {
                // The transfer ran: the device was asked for its blocks.
                EXPECT_GT(received.size(), 1);
                EXPECT_EQ(log.count(QStringLiteral("Refusing a transfer")), 0);
                continue;
            }
            EXPECT_FALSE(outcome.finished);
            // Unusable, not timed out: no one asks again.
            EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError);
            // Sent once, no block asked for, no resend.
            EXPECT_EQ(received.size(), 1);
            EXPECT_EQ(log.count(QStringLiteral("Refusing a transfer of %1 bytes").arg(size)), 1);
            EXPECT_EQ(log.count(QStringLiteral("Resend")), 0);
        }
    }
}
