// Blobs and fingerprints against fuzz/corpus/beam_blob.py, which writes them with Python's struct, zlib, base64
// and hashlib.

#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/simulation/beamblob.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The script is located relative to the test data directory named by the environment. If the
// variable is not set, the path is resolved from the working directory and the interpreter will
// most likely not find the script.
QString beamBlobScript()
{
    return QDir(qEnvironmentVariable("OST_TEST_DATA")).filePath("../../fuzz/corpus/beam_blob.py");
}

// Runs the script and returns its standard output unchanged. The fingerprint tests compare that
// output as a whole, so the script must not end it with a newline. A failure is recorded without
// stopping the test, and the caller still receives whatever was printed.
QString beamBlobPython(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{beamBlobScript()} + arguments);
    py.write(input);
    // Closing the channel gives the script its end of input. A script reading standard input to
    // the end would otherwise wait until the timeout of 30 seconds.
    py.closeWriteChannel();
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromLatin1(py.readAllStandardOutput());
}

QString beamBlobCase(const char *name)
{
    return beamBlobPython({QStringLiteral("case"), QLatin1String(name)});
}

// The integers and doubles all differ, and some are negative, so members read in the wrong order
// or without their sign show up here. The blobs written in either byte order must produce these
// same values.
void expectFullBlob(const Tav::Mom::BeamBlob &blob)
{
    // Id 7 repeats: the first type stays.
    const QMap<std::int32_t, std::int32_t> areas{{7, 0}, {3, 1}, {9, 2}};
    EXPECT_EQ(blob.areaTypes, areas);
    EXPECT_EQ(blob.value1, 11);
    EXPECT_EQ(blob.value2, -22);
    const Tav::Mom::OptimizerParams &p = blob.optimizerParams;
    EXPECT_EQ(p.i0, 5);
    EXPECT_EQ(p.i1, 6);
    EXPECT_EQ((std::vector<double>{p.d0, p.d1, p.d2, p.d3, p.d4, p.d5, p.d6, p.d7}),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}));
    EXPECT_EQ((std::vector<bool>{p.b0, p.b1, p.b2, p.b3, p.b4, p.b5, p.b6}),
              (std::vector<bool>{false, true, true, false, false, true, true}));
    EXPECT_EQ((std::vector<int>{p.i2, p.i3, p.i4, p.i5}), (std::vector<int>{-7, 8, 9, -10}));
    EXPECT_TRUE(blob.virtualAreas.flag0);
    EXPECT_FALSE(blob.virtualAreas.flag1);
    EXPECT_TRUE(blob.virtualAreas.flag2);
    EXPECT_EQ(blob.inputFingerprint, QByteArray("0123456789abcdefghijklmn"));
    EXPECT_EQ(blob.value3, 33);
}

TEST(BeamBlob, DecodesBothByteOrders)
{
    // The third case has to decode like the others, while "declared16m1" is among the refused ones
    // below. Together they hold the limit on the declared length from both sides.
    for (const char *name : {"le", "be", "declared16m"}) {
        SCOPED_TRACE(name);
        expectFullBlob(Tav::Mom::decodeBeamBlob(beamBlobCase(name)));
    }
}

TEST(BeamBlob, FirstVersionsKeepTheDefaultsOfLaterMembers)
{
    // The defaults expected here all differ from what the full blob holds, for instance 300
    // against 9 for i4 and -1 against 33 for value3. A member read by mistake therefore cannot
    // pass as a default.
    const Tav::Mom::BeamBlob blob = Tav::Mom::decodeBeamBlob(beamBlobCase("params0"));
    const Tav::Mom::OptimizerParams &p = blob.optimizerParams;
    EXPECT_EQ(p.i0, 1);
    EXPECT_TRUE(p.b4);
    EXPECT_EQ(p.i3, 0);
    EXPECT_EQ(p.i4, 300);
    EXPECT_FALSE(p.b5);
    // Those of version 0 are read.
    EXPECT_EQ(p.i1, 6);
    EXPECT_EQ(p.d7, 8.5);
    EXPECT_TRUE(p.b6);
    EXPECT_EQ(blob.value3, -1);
    // The fingerprint follows the shorter parameters, so it only comes out right if the reader
    // skipped exactly the members this version lacks.
    EXPECT_EQ(blob.inputFingerprint, QByteArray("0123456789abcdefghijklmn"));
}

TEST(BeamBlob, MalformedTextsThrowWithoutLargeAllocations)
{
    // Counts of 2^40 and a declared length of 2^31 are refused before anything is sized by them (the
    // sanitizer's allocator would end the test otherwise).
    for (const char *name : {"truncated", "empty", "count40", "fplength40", "declared31", "declared16m1", "garbage"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Tav::Mom::decodeBeamBlob(beamBlobCase(name)), std::exception);
    }
    // An empty text already fails at the first read, which asks for a single byte. The wording is
    // compared in full, so changing the message breaks this test.
    try {
        Tav::Mom::decodeBeamBlob(QString());
        FAIL();
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Failed to read 1 bytes from input stream! Read 0");
    }
}

// Holds a preset from the built-in repository whose three blob items the tests overwrite through
// set(). The presence of a blob is then asked of beamBlobOfPreset(), which looks at the algorithm
// id and version as well as at the text.
class BeamBlobPresetTest : public OstTest::PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();
        preset.reset(OstTest::builtInRepository().createPreset(252));
        // A fatal failure in SetUp() keeps the test body from running, so the tests may use the
        // preset without a check.
        ASSERT_NE(preset, nullptr);
    }
    void set(int id, int version, const QString &text)
    {
        preset->deviceItem()->setChildValue(QStringLiteral("algorithm-id"), id);
        preset->deviceItem()->setChildValue(QStringLiteral("algorithm-version"), version);
        preset->deviceItem()->setChildValue(QStringLiteral("beam-blob"), text);
    }

    std::unique_ptr<Ost::DPreset> preset;
};

TEST_F(BeamBlobPresetTest, OnlySomeAlgorithmsCarryABlob)
{
    // The text is decodable in every case, so a missing blob can only come from the id and
    // version. For id 5, version 6 is still accepted and 7 is not.
    const QString text = beamBlobCase("le");
    const struct
    {
        int id;
        int version;
        bool blob;
    } cases[] = {{5, 6, true}, {5, 7, false}, {3, 0, true}, {2, 6, true}, {4, 0, false}, {1, 0, false},
                 {6, 0, false}, {0, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.version);
        set(c.id, c.version, text);
        EXPECT_EQ(Tav::Mom::beamBlobOfPreset(*preset).has_value(), c.blob);
    }
}

TEST_F(BeamBlobPresetTest, AnUnreadableBlobIsAWarningAndNone)
{
    for (const char *name : {"empty", "truncated", "count40", "declared31"}) {
        SCOPED_TRACE(name);
        const QString text = beamBlobCase(name);
        set(5, 6, text);
        // A new capture for each case starts the counts at zero, so each unreadable text must
        // produce its own single warning. That warning also has to carry the blob text.
        OstTest::LogCapture log;
        EXPECT_FALSE(Tav::Mom::beamBlobOfPreset(*preset));
        EXPECT_EQ(log.count(QtWarningMsg, "Preset beam blob not readable: "), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count(QtWarningMsg, " : " + text), 1);
    }
}

TEST_F(BeamBlobPresetTest, MissingItemsReadAsNoBlob)
{
    set(5, 6, beamBlobCase("le"));
    // The complete preset must yield a blob first, or the cases expecting none would prove
    // nothing.
    ASSERT_TRUE(Tav::Mom::beamBlobOfPreset(*preset));
    // A missing id reads -1 and a missing blob is none; a missing version reads -1, which is at most 6.
    for (const auto &c : {std::pair<const char *, bool>{"algorithm-id", false}, {"beam-blob", false},
                          {"algorithm-version", true}}) {
        // Each case removes its item from a fresh clone, so the removals do not add up.
        std::unique_ptr<Ost::DPreset> copy(preset->clone());
        Ost::removeItem(copy->deviceItem()->child(QLatin1String(c.first)));
        // No event loop runs here, so objects waiting for deferred deletion would stay alive.
        // Delivering those events now makes sure the removed item is really gone before the preset
        // is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Tav::Mom::beamBlobOfPreset(*copy).has_value(), c.second) << c.first;
    }
}

TEST(BeamBlobFingerprint, MatchesTheDataStreamOfTheInputs)
{
    Tav::Mom::BeamBlob blob;
    // 4 is ignored, 8 is gone, 5 and 2 are areas.
    blob.areaTypes = {{5, 0}, {2, 1}, {4, 2}, {8, 0}};
    // Values such as 0.1f have no exact binary form, so a side that computed with doubles where
    // floats belong would give other bytes. The part name with a non-ASCII letter does the same
    // for the text encoding.
    const QVector3D position(1.25f, -2.5f, 0.1f);
    const float dirPhi = 33.3f;
    const QVector<std::pair<double, QString>> parts{{0.0, "acme.line.f"}, {2.5, QString::fromUtf8("acme.l\xc3\xa4")}};
    const QHash<int, Tav::Mom::FingerprintArea> areas{
        {5, {1, {3.0f, 4.0f, 0.3f}, {{0, 0, 0}, {1.5f, 0, 0.2f}, {1.5f, 2.1f, 0.2f}}}},
        {2, {4, {-1.0f, 0.5f, 1.0f}, {{0.1f, 0.2f, 0.3f}}}}};
    // An empty result is how the caller says that an area no longer exists. The lambda refers to
    // the local hash, which has to outlive it.
    const auto lookup = [&areas](int id) -> std::optional<Tav::Mom::FingerprintArea> {
        if (!areas.contains(id))
            return std::nullopt;
        return areas.value(id);
    };
    const QByteArray fingerprint = Tav::Mom::optimizerInputFingerprint(position, dirPhi, parts, blob, lookup);
    // This is the same length as the sample fingerprint stored in the script's blobs.
    EXPECT_EQ(fingerprint.size(), 24);

    const auto vec = [](const QVector3D &v) { return QJsonArray{v.x(), v.y(), v.z()}; };
    QJsonArray areaRows;
    // A QMap is walked in ascending key order, so the rows go out as 2, 4, 5, 8 whatever the order
    // of the initialiser. The digest depends on the order of its input, so both sides must agree
    // on it.
    for (auto it = blob.areaTypes.cbegin(); it != blob.areaTypes.cend(); ++it) {
        // A default QJsonValue is null, which tells the script that the area was not found. Ids 4
        // and 8 both get it, but 4 has type 2 and is left out anyway.
        QJsonValue area;
        if (areas.contains(it.key())) {
            const Tav::Mom::FingerprintArea &a = areas[it.key()];
            QJsonArray vertices;
            for (const QVector3D &v : a.vertices)
                vertices.append(vec(v));
            area = QJsonArray{a.objectType, vec(a.position), vertices};
        }
        areaRows.append(QJsonArray{it.key(), it.value(), area});
    }
    QJsonArray partRows;
    for (const auto &part : parts)
        partRows.append(QJsonArray{part.first, part.second});
    const QJsonObject system{{"position", vec(position)}, {"dir_phi", dirPhi}, {"parts", partRows},
                             {"areas", areaRows}};
    EXPECT_EQ(QString::fromLatin1(fingerprint),
              beamBlobPython({"fingerprint"}, QJsonDocument(system).toJson(QJsonDocument::Compact)));

    // An area that is gone counts as "\nFAIL" and its id: the fingerprint differs from one with it present.
    const auto allThere = [&](int id) -> std::optional<Tav::Mom::FingerprintArea> {
        return id == 8 ? std::optional<Tav::Mom::FingerprintArea>(areas[5]) : lookup(id);
    };
    EXPECT_NE(Tav::Mom::optimizerInputFingerprint(position, dirPhi, parts, blob, allThere), fingerprint);

    // Only ignored areas: position, direction and parts alone.
    Tav::Mom::BeamBlob ignored;
    // An area of type 2 must leave no trace, not even the mark for one that is gone. The expected
    // value is therefore computed with an empty area list.
    ignored.areaTypes = {{4, 2}};
    const QJsonObject bare{{"position", vec(position)}, {"dir_phi", dirPhi}, {"parts", partRows},
                           {"areas", QJsonArray{}}};
    EXPECT_EQ(QString::fromLatin1(Tav::Mom::optimizerInputFingerprint(position, dirPhi, parts, ignored, lookup)),
              beamBlobPython({"fingerprint"}, QJsonDocument(bare).toJson(QJsonDocument::Compact)));
}

} // namespace
