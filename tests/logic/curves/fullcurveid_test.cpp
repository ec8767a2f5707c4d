/*
 * Pins down the value type FullCurveId: its 12-byte layout, hash, equality, defaults, texts, kind
 * sets and its use as a Qt metatype. The layout check compares the object's raw bytes with what
 * Python's struct module packs, so it needs /usr/bin/python3. The last test registers the type,
 * sends an id through the announcer's signal over a queued connection and reads it back after the
 * event loop has run.
 */
#include "logic/curves/fullcurveid.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>

using Tav::FullCurveId;

// Carries ids through a signal of its own.
class FullCurveIdAnnouncer : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void announced(Tav::FullCurveId crvId);

public:
    void announce(Tav::FullCurveId id) { Q_EMIT announced(id); }
};

namespace {

// Evaluates the arguments of struct.pack in a Python process and returns the packed bytes. They
// cross stdout as hex, since raw bytes could be altered by text encoding. If Python reports an
// error, nothing is printed, the result is empty and the caller's comparison fails.
QByteArray pythonStruct(const char *expression)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import struct,sys; sys.stdout.write(struct.pack(%1).hex())")
                                       .arg(QLatin1String(expression))});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QByteArray::fromHex(p.readAllStandardOutput());
}

} // namespace

TEST(FullCurveIdTest, IsThreeLittleEndianIntsHashedByTheirFields)
{
    EXPECT_EQ(sizeof(FullCurveId), 12u);
    const FullCurveId id{3, 1, 5};
    QByteArray bytes(12, '\0');
    // Copies the object representation, so field order, padding and byte order all count: 3, 1, 5
    // must give 03000000 01000000 05000000.
    std::memcpy(bytes.data(), &id, sizeof id);
    EXPECT_EQ(bytes.toHex(), pythonStruct("'<3i', 3, 1, 5").toHex());

    // The kind is mixed in by xor, and 12 ^ 3 = 15 is what direction 1 and index 5 contribute
    // together.
    EXPECT_EQ(qHash(id, 0), 12u);
    EXPECT_EQ(qHash(id, 0x100), 12u ^ 0x100u);
    // The sum wraps: index -1 with direction 0 is 0xffffffff before the kind is mixed in.
    EXPECT_EQ(qHash(FullCurveId{}, 0), 0xffffffffu ^ 12u);

    const FullCurveId none;
    EXPECT_EQ(none.kind, 12);
    EXPECT_EQ(none.direction, 0);
    EXPECT_EQ(none.index, -1);

    // Equal hashes, different keys.
    EXPECT_EQ(qHash(FullCurveId{1, 0, 0}, 0), qHash(FullCurveId{0, 0, 1}, 0));
    EXPECT_NE((FullCurveId{1, 0, 0}), (FullCurveId{0, 0, 1}));
    EXPECT_NE((FullCurveId{0, 1, 3}), (FullCurveId{3, 1, 0}));
    EXPECT_NE((FullCurveId{4, 1, 0}), (FullCurveId{4, 0, 0}));
    EXPECT_EQ((FullCurveId{4, 1, 0}), (FullCurveId{4, 1, 0}));
    // Seven entries with {4, 1, 0} twice leave six; {1, 0, 0} and {0, 0, 1} share a hash and still
    // both stay.
    const QSet<FullCurveId> set{{1, 0, 0}, {0, 0, 1}, {0, 1, 3}, {3, 1, 0}, {4, 1, 0}, {4, 0, 0}, {4, 1, 0}};
    EXPECT_EQ(set.size(), 6);
}

TEST(FullCurveIdTest, Texts)
{
    struct Case
    {
        FullCurveId id;
        const char *text;
        const char *exportName;
    };
    // Kinds 0 to 7 and directions 0 and 1 have names in the text; other numbers are printed as
    // they are. In the export name, direction 0 means input and the other directions tried, even
    // -1 and 7, mean output. Kinds outside 3 to 7 share one name per direction.
    const Case cases[] = {
        {{}, "FullCurveId(12, Input, -1)", "master_eq_by_input"},
        {{11, 1, 2}, "FullCurveId(11, Output, 2)", "iir_pre_fir_eq_by_output"},
        {{4, 7, 1}, "FullCurveId(Net, 7, 1)", "total_by_output"},
        {{0, 1, 0}, "FullCurveId(Measurement, Output, 0)", "iir_pre_fir_eq_by_output"},
        {{1, 1, 0}, "FullCurveId(PreFir, Output, 0)", "iir_pre_fir_eq_by_output"},
        {{2, 0, 0}, "FullCurveId(Iir, Input, 0)", "master_eq_by_input"},
        {{2, 1, 0}, "FullCurveId(Iir, Output, 0)", "iir_pre_fir_eq_by_output"},
        {{2, 5, 0}, "FullCurveId(Iir, 5, 0)", "iir_pre_fir_eq_by_output"},
        {{3, 1, 3}, "FullCurveId(Fir, Output, 3)", "fir_by_output"},
        {{4, 1, 2}, "FullCurveId(Net, Output, 2)", "total_by_output"},
        {{4, 0, 0}, "FullCurveId(Net, Input, 0)", "total_by_input"},
        {{5, 1, 1}, "FullCurveId(NetFilter, Output, 1)", "total_filter_by_output"},
        {{6, 1, 1}, "FullCurveId(NetFilterPlusAmp, Output, 1)", "total_filter+amp_by_output"},
        {{7, 0, 1}, "FullCurveId(Sum, Input, 1)", "total_without_master_eq_by_input"},
        {{8, 0, 0}, "FullCurveId(8, Input, 0)", "master_eq_by_input"},
        {{9, 0, 0}, "FullCurveId(9, Input, 0)", "master_eq_by_input"},
        {{10, 0, 12}, "FullCurveId(10, Input, 12)", "master_eq_by_input"},
        {{-1, -1, 0}, "FullCurveId(-1, -1, 0)", "iir_pre_fir_eq_by_output"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.id.toString().toStdString(), c.text);
        EXPECT_EQ(c.id.exportName().toStdString(), c.exportName) << c.text;
    }
}

TEST(FullCurveIdTest, KindSetsAndDisplayNames)
{
    struct Case
    {
        int kind;
        bool total;
        bool inSet;
        const char *displayName; // null: none offered
    };
    // Kinds 4 and 7 are the totals, and neither is in the set, so no kind tried here passes both
    // tests.
    const Case cases[] = {
        {-1, false, false, nullptr},
        {0, false, false, "Measurement"},
        {1, false, false, nullptr},
        {2, false, true, "IIR + Ch. EQ"},
        {3, false, true, "FIR + Pre-Delay"},
        {4, true, false, "Total"},
        {5, false, true, "Total Filter"},
        {6, false, true, "Total Filter + Amp"},
        {7, true, false, "Total (w/o EQ)"},
        {8, false, false, ""},
        {9, false, true, "Master EQ"},
        {10, false, true, "Room EQ"},
        {11, false, false, nullptr},
        {12, false, false, nullptr},
        {13, false, false, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FullCurveId::isTotalKind(c.kind), c.total) << c.kind;
        EXPECT_EQ(FullCurveId::isKindInSet(c.kind), c.inSet) << c.kind;
        if (c.displayName) {
            EXPECT_EQ(FullCurveId::displayName(c.kind).toStdString(), c.displayName);
        }
    }
}

TEST(FullCurveIdTest, TravelsThroughQueuedConnections)
{
    // Registering again must be harmless: the second call returns the same id.
    Tav::registerFullCurveIdMetaType();
    EXPECT_EQ(Tav::registerFullCurveIdMetaType(), qMetaTypeId<FullCurveId>());
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<FullCurveId>()), "Tav::FullCurveId");
    EXPECT_EQ(QMetaType::sizeOf(qMetaTypeId<FullCurveId>()), 12);

    FullCurveIdAnnouncer announcer;
    QList<FullCurveId> received;
    // Sender and receiver share a thread, where a direct call would be the default, so the queued
    // type is requested. Qt then copies the id into an event, which needs the metatype.
    QObject::connect(&announcer, &FullCurveIdAnnouncer::announced, &announcer,
                     [&](FullCurveId id) { received << id; }, Qt::QueuedConnection);
    announcer.announce({6, 1, 4});
    EXPECT_TRUE(received.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first(), (FullCurveId{6, 1, 4}));
}

#include "fullcurveid_test.moc"
