// User presets submitted to a real device on loopback: with the base preset at hand, or read from the device
// first; the scripted UDP device stores and hands out the images.

#include "logic/devices/submituserpresetrequest.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/userpresetcontext.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/devices/udpdevicebench.h"

#include <QPointer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using Index = Ost::PresetInfoList::Index;
using Reason = Ost::AbstractRequest::FailureReason;

namespace {

// Key of the preset messages in the scripted device's maps, and the type that presetReads()
// filters by.
constexpr quint8 PresetMsg = 6;
constexpr int AmpType = 140; // a type whose presets are of type 6500

// Each test builds a user preset of type 6501 and hands it with the syncer to a request. run()
// then drives the event loop until that request has ended and deleted itself. What the device saw
// is read afterwards through presetReads() and writtenImages().
class SubmitUserPreset : public ::testing::Test
{
protected:
    SubmitUserPreset() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles())
    {
        // The entry starts zero-filled, so fields not set here read as zero and the three bytes of
        // "Amp" are followed by a terminating zero. Numbers go in little-endian.
        QByteArray e(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(AmpType, e.data());
        qToLittleEndian<quint32>(0x01000300, e.data() + 4);
        e[27] = 1;
        std::memcpy(e.data() + 33, "Amp", 3);
        syncer = new Ost::PresetListSyncerUserBase(bench.device.get());
        bench.device->init(Ost::DeviceData::fromEntries({e}), repository.converter(),
                           repository.preprocessor(AmpType), 1, {}, syncer);
    }

    // The base index written here is what a request without a base in its context asks the device
    // for: userPreset(3) leads to a read of index 3.
    std::unique_ptr<Ost::DPreset> userPreset(int baseIndex)
    {
        std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6501));
        EXPECT_TRUE(preset->setValue(Ost::TIAddr{"device", "base", "preset-idx"}, baseIndex));
        return preset;
    }
    std::unique_ptr<Ost::DPreset> basePreset(int type = 6500)
    {
        return std::unique_ptr<Ost::DPreset>(repository.createPreset(type));
    }
    // With this context in place the request has no need to read the base, so its first preset
    // transfer is the upload.
    void withBase(Ost::DPreset &user)
    {
        auto context = std::make_shared<Tav::UserPresetContext>();
        context->setBasePreset(basePreset());
        user.setContext(context);
    }
    // Runs the request to its end; the progress values it reported and the failure, if any.
    struct Outcome
    {
        bool finished = false;
        std::optional<Reason> failure;
        // Sampled inside the signal handlers, because the request is gone by the time run()
        // returns.
        bool uploadingAtEnd = false;
        Index target;
        QList<double> progress;
        bool baseInContext = false;
    };
    // Takes a request made with new and never deletes it, since the request does that itself. The
    // handlers write into a local through references, so run() has to outlast the request.
    Outcome run(Tav::SubmitUserPresetRequest *request)
    {
        Outcome out;
        // Turns null when the request is destroyed, which makes the self-deletion observable
        // without touching a dangling pointer.
        QPointer<Tav::SubmitUserPresetRequest> guard(request);
        // Connected before the event loop turns in qWaitFor, so signals sent from there on are
        // caught.
        QObject::connect(request, &Ost::AbstractRequest::progressed, [&](double p) { out.progress << p; });
        QObject::connect(request, &Ost::AbstractRequest::finished, [&] {
            out.finished = true;
            out.uploadingAtEnd = request->isUploading();
            out.target = request->targetIndex();
            out.baseInContext = request->userPreset()->contains(Ost::TIAddr{"context", "base-preset"});
        });
        QObject::connect(request, &Ost::AbstractRequest::failed, [&](Reason r) {
            out.failure = r;
            out.uploadingAtEnd = request->isUploading();
        });
        // Either ending stops the wait, so an expected failure does not cost the full ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.finished || out.failure; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000)) << "the request deletes itself";
        return out;
    }
    // The program's preset reads: (component, index byte); a resent command counts once.
    QList<QPair<int, int>> presetReads() const
    {
        QList<QPair<int, int>> reads;
        QList<int> sequences;
        for (const QByteArray &m : bench.udp.received()) {
            if (!Ost::isBasicHeaderDatagram(m))
                continue;
            const Ost::BasicHeader h(m);
            // Answers and datagrams with RES set are left out. The sequence number is remembered
            // on first sight, so a repeat of the same command adds no second entry.
            if (h.messageType() != PresetMsg || !h.isRequest() || h.flag(Ost::BasicHeader::RES) ||
                sequences.contains(h.sequenceNumber()))
                continue;
            sequences << h.sequenceNumber();
            reads << qMakePair(int(h.component()), int(quint8(h.payload().at(2))));
        }
        return reads;
    }
    QList<QByteArray> writtenImages() { return bench.udp.messages().writes.value(PresetMsg); }

    // Read before the bench: reading it on a busy machine can outlast the connection time-out.
    Tav::DCRUniversal repository;
    // Declared after the repository and therefore destroyed before it: the bench's device was
    // given the repository's converter in init().
    OstTest::UdpDeviceBench bench;
    Ost::PresetListSyncerUserBase *syncer = nullptr;
};

} // namespace

TEST_F(SubmitUserPreset, WithItsBaseAtHandUploadsInOneStep)
{
    auto user = userPreset(3);
    withBase(*user);
    const Outcome out = run(new Tav::SubmitUserPresetRequest(std::move(user), syncer));
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(out.uploadingAtEnd);
    EXPECT_TRUE(presetReads().isEmpty());
    ASSERT_EQ(writtenImages().size(), 1);
    EXPECT_EQ(out.target, (Index{0, 1, 0}));
    ASSERT_FALSE(out.progress.isEmpty());
    EXPECT_DOUBLE_EQ(out.progress.last(), 1.0);
}

TEST_F(SubmitUserPreset, ReadsTheBaseFirstThenUploads)
{
    // Stored under readData, this image is what the device answers a preset read with.
    bench.udp.messages().readData[PresetMsg] = repository.converter()->exportPreset(*basePreset());
    // Slot 0 is taken by another upload that is still promised.
    syncer->scheduleUploadIndex(true);
    const Outcome out = run(new Tav::SubmitUserPresetRequest(userPreset(3), syncer));
    EXPECT_TRUE(out.finished);
    // Exactly one read, for index 3, the value userPreset(3) put into "preset-idx".
    EXPECT_EQ(presetReads(), (QList<QPair<int, int>>{{254, 3}}));
    // The base that was read ends up in the context of the request's own user preset, as if
    // withBase() had supplied it.
    EXPECT_TRUE(out.baseInContext);
    ASSERT_EQ(writtenImages().size(), 1);
    EXPECT_EQ(out.target, (Index{1, 1, 0}));
    // Half for the read, half for the upload.
    ASSERT_TRUE(out.progress.contains(0.5));
    // Equal neighbours pass, so a repeated value is fine, but progress must not fall back when the
    // read gives way to the upload.
    EXPECT_TRUE(std::is_sorted(out.progress.cbegin(), out.progress.cend()));
    EXPECT_DOUBLE_EQ(out.progress.last(), 1.0);
    for (double p : out.progress.mid(0, out.progress.indexOf(0.5)))
        EXPECT_LE(p, 0.5);
}

TEST_F(SubmitUserPreset, FailuresNameTheirPhase)
{
    struct Case
    {
        const char *name;
        bool baseAtHand;
        int baseType; // 0: the device rejects preset transfers
        Reason reason;
        bool uploading;
        const char *log;
    };
    const Case cases[] = {
        {"read rejected", false, 0, Ost::AbstractRequest::Rejected, false, nullptr},
        {"upload rejected", true, 0, Ost::AbstractRequest::Rejected, true, nullptr},
        {"base of another type", false, 4001, Ost::AbstractRequest::ProcessingError, false,
         "Base Preset has unrecognised PTI 4001"},
    };
    for (const Case &c : cases) {
        // The three cases share one bench, so a rejection left from the case before would also
        // refuse this one's transfers.
        bench.udp.messages().rejections.clear();
        // The refusal hits whichever preset transfer comes first: the base read when no base is at
        // hand, the upload when withBase() supplied one. That is how one setting yields both
        // phases.
        if (c.baseType == 0)
            bench.udp.messages().rejections[PresetMsg] = 2;
        else
            bench.udp.messages().readData[PresetMsg] =
                repository.converter()->exportPreset(*basePreset(c.baseType));
        auto user = userPreset(1);
        if (c.baseAtHand)
            withBase(*user);
        // Images pile up in the shared bench, so each case compares with its own starting count.
        const int writesBefore = writtenImages().size();
        OstTest::LogCapture log;
        const Outcome out = run(new Tav::SubmitUserPresetRequest(std::move(user), syncer));
        EXPECT_FALSE(out.finished) << c.name;
        EXPECT_EQ(out.failure, std::optional<Reason>(c.reason)) << c.name;
        EXPECT_EQ(out.uploadingAtEnd, c.uploading) << c.name;
        EXPECT_EQ(writtenImages().size(), writesBefore) << c.name;
        if (c.log) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1) << c.name;
        }
    }
}
