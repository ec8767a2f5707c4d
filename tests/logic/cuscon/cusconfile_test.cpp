/*
 * Checks the reader of custom-control files, which hands back a definition and its values as a
 * pair of pointers, each of them null when that half was not accepted. A Python script writes the
 * sample files into a temporary directory once for the fixture, and the tests pick them by name.
 * One test runs a table of good and damaged files against the expected halves and log line, others
 * compare what was read field by field or between files. The last test starts fresh processes to
 * show that equality of EQ values holds whether the repository or the custom-control code comes
 * first.
 */
#include "logic/cuscon/cusconfile.h"

#include "core/binary/binaryconverter.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/logcapture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using Ost::CusConCtlType;

namespace {

// Every field the reader fills, as one text, so that two reads compare at once.
QString definitionSummary(const Ost::CusConDefinition &d)
{
    QStringList parts{
        QString::fromLatin1(d.name),         d.displayName(),       d.displayColour.name(QColor::HexArgb),
        QString::number(d.displayBlockSize), QString::number(d.id), QString::number(d.consistent)};
    // The devices are a std::set, so they come out ascending and their order or repetition in a
    // file leaves no trace in the text.
    for (quint32 uid : d.devices)
        parts << QString::number(uid);
    for (const Ost::CusConCtlDefinition &c : d.controls) {
        parts << QString::fromLatin1(c.name) << QString::number(int(c.type));
        // Connections and bands are written in list order, so two reads that hold the same entries
        // in a different order give different texts.
        for (const Ost::CusConConnection &k : c.connections)
            parts << QString::number(k.uniqueId) << k.address.toString();
        for (const Ost::CusConEqBand &b : c.eq.bands())
            parts << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(b.frequency)
                         .arg(b.eqType)
                         .arg(b.quality)
                         .arg(b.gain)
                         .arg(b.active);
    }
    return parts.join(QLatin1Char('|'));
}

class CusConFile : public ::testing::Test
{
protected:
    // Runs once before the first test of the fixture, because starting Python for each test would
    // repeat the same work. The files are shared, so tests must only read them.
    static void SetUpTestSuite()
    {
        // The directory has to exist before the script starts, since its path is the script's
        // argument.
        s_dir = std::make_unique<QTemporaryDir>();
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OST_CUSCON_FILES_SCRIPT), s_dir->path()});
        // Waits up to 60 seconds. The exit code below means something only once the process has
        // ended, hence the fatal check first.
        ASSERT_TRUE(py.waitForFinished(60000));
        ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    }
    // Destroying the QTemporaryDir also removes the directory and the files in it.
    static void TearDownTestSuite() { s_dir.reset(); }

    // Only builds the path and does not look whether the file exists; the "missing" case relies on
    // that.
    static QString file(const char *name)
    {
        return s_dir->filePath(QString::fromLatin1(name) + QStringLiteral(".cuscon"));
    }

    // Static because GoogleTest makes a new fixture object for each test, while the directory has
    // to last for the whole suite.
    static std::unique_ptr<QTemporaryDir> s_dir;
};

std::unique_ptr<QTemporaryDir> CusConFile::s_dir;

// The expected pair of pointers. Values without a definition have no entry here, as no case
// expects them.
enum class Outcome
{
    Both,
    // The first pointer is set and the second is null: the values were absent or could not be
    // parsed, and the definition is still handed out.
    DefinitionOnly,
    // Both pointers are null. This also covers values that parse but do not fit the definition,
    // such as one value too few.
    Nothing
};

TEST_F(CusConFile, OutcomesAndTheirLogLines)
{
    const struct
    {
        const char *name;
        Outcome outcome;
        // Null means that the read must log nothing at all.
        const char *logged; // the line's leading part; the path follows it
        // Null means that only the start of the line is checked.
        const char *detail; // text further on in the line
    } cases[] = {
        {"complete", Outcome::Both, nullptr, nullptr},
        {"largest", Outcome::Both, nullptr, nullptr},
        {"one-byte-over", Outcome::Nothing, "CusCon",
         "not readable: cannot read: it is larger than 1048576 bytes"},
        {"version-0", Outcome::Both, nullptr, nullptr},
        {"reordered", Outcome::Both, nullptr, nullptr},
        {"eq-without-list", Outcome::Both, nullptr, nullptr},
        {"type-high-bits", Outcome::Both, nullptr, nullptr},
        {"definition-only", Outcome::DefinitionOnly, "No CusCon values in", "(CusConValues) not found"},
        {"first-value-unversioned", Outcome::DefinitionOnly, "No CusCon values in", "cereal_class_version"},
        {"first-gain-unversioned", Outcome::DefinitionOnly, "No CusCon values in", "cereal_class_version"},
        {"delay-not-int", Outcome::DefinitionOnly, "No CusCon values in", "rapidjson"},
        {"values-one-short", Outcome::Nothing, "CusCon values inconsistent in", nullptr},
        {"values-type-mismatch", Outcome::Nothing, "CusCon values inconsistent in", nullptr},
        {"values-band-count-mismatch", Outcome::Nothing, "CusCon values inconsistent in", nullptr},
        {"eq-value-without-list", Outcome::Nothing, "CusCon values inconsistent in", nullptr},
        {"value-type-7", Outcome::Nothing, "CusCon",
         "not readable: IllegalCusConValue: Unknown value type 0x07"},
        {"address-without-slash", Outcome::Nothing, "CusCon", "must begin with '/'"},
        {"first-control-unversioned", Outcome::Nothing, "CusCon", "cereal_class_version"},
        {"first-connection-unversioned", Outcome::Nothing, "CusCon", "cereal_class_version"},
        {"first-band-unversioned", Outcome::Nothing, "CusCon", "cereal_class_version"},
        {"flags-before-count", Outcome::Nothing, "CusCon", "No more objects"},
        {"eq-flag-before-version", Outcome::Nothing, "CusCon", "No more objects"},
        {"id-not-string", Outcome::Nothing, "CusCon", "not readable:"},
        {"negative-unique-id", Outcome::Nothing, "CusCon", "not readable:"},
        {"no-definition", Outcome::Nothing, "CusCon", "(CusConDefinition) not found"},
        {"missing", Outcome::Nothing, "CusCon", "not readable: cannot read: it does not exist"},
        {"empty", Outcome::Nothing, "CusCon", "not readable: JSON parse error"},
        {"array", Outcome::Nothing, "CusCon", "not readable: the document is not a JSON object"},
        {"deep", Outcome::Nothing, "CusCon", "not readable: JSON parse error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the read, so that the count of lines below belongs to
        // this file alone.
        OstTest::LogCapture log;
        const Tav::Cus::CusConFileContents read = Tav::Cus::readCusConFile(file(c.name));
        // Nothing is the sole outcome without a definition, and Both the sole one with values. For
        // "definition-only" the first check therefore expects true and the second false.
        EXPECT_EQ(read.first != nullptr, c.outcome != Outcome::Nothing);
        EXPECT_EQ(read.second != nullptr, c.outcome == Outcome::Both);
        if (!c.logged) {
            EXPECT_EQ(log.all(), QStringList());
            continue;
        }
        const QString path = QLatin1Char('"') + file(c.name) + QLatin1Char('"');
        // Fatal, because first() below needs an entry. A failure here ends the whole test, so
        // later rows are not run.
        ASSERT_EQ(log.all().size(), 1) << log.all().join(QLatin1Char('\n')).toStdString();
        const QString line = log.all().first();
        // For "missing" the line must start with CusCon, a space and the quoted path. Since the
        // quote has to follow at once, a line starting "CusCon values inconsistent in" cannot pass
        // for a plain "CusCon" one.
        EXPECT_TRUE(line.startsWith(QString::fromLatin1(c.logged) + QLatin1Char(' ') + path))
            << line.toStdString();
        if (c.detail) {
            EXPECT_TRUE(line.contains(QString::fromLatin1(c.detail))) << line.toStdString();
        }
    }
}

#ifdef Q_OS_LINUX
TEST(CusConFileRead, AFailedReadIsRefusedAsSuch)
{
    // Opens, then fails reading at offset 0 (nothing is mapped there), where the parser would see no bytes.
    OstTest::LogCapture log;
    const Tav::Cus::CusConFileContents read = Tav::Cus::readCusConFile(QStringLiteral("/proc/self/mem"));
    EXPECT_FALSE(read.first);
    EXPECT_FALSE(read.second);
    ASSERT_EQ(log.all().size(), 1);
    // The wording tells this apart from the "empty" file, which is reported as a JSON parse error.
    EXPECT_TRUE(log.all().first().contains(QStringLiteral("not readable: cannot read")))
        << log.all().first().toStdString();
}
#endif

TEST_F(CusConFile, ReadsEveryFieldOfTheDefinitionAndTheValues)
{
    const auto [definition, values] = Tav::Cus::readCusConFile(file("complete"));
    // Fatal, as both pointers are dereferenced from here on.
    ASSERT_TRUE(definition && values);
    const Ost::CusConDefinition &d = *definition;
    EXPECT_EQ(d.name, "FOH-ctl");
    EXPECT_EQ(d.displayName(), QStringLiteral("Front of house"));
    // [5, 3, 5] is the set {3, 5}.
    EXPECT_EQ(d.devices, (std::set<quint32>{3, 5}));
    EXPECT_EQ(d.id, 2);
    EXPECT_FALSE(d.consistent);
    // 0xAB123456: the top byte is dropped, the colour is opaque.
    EXPECT_EQ(d.displayColour, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(d.displayColour.alpha(), 255);
    EXPECT_EQ(d.displayBlockSize, 36u);
    // Fatal, since the checks below index the controls up to 4.
    ASSERT_EQ(d.controls.size(), 5);
    const CusConCtlType types[] = {CusConCtlType::Gain, CusConCtlType::Delay, CusConCtlType::Mute,
                                   CusConCtlType::LevelMeter, CusConCtlType::EqParametric};
    const char *names[] = {"Level", "Delay", "Mute", "Meter", "Tone"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.controls[i].type, types[i]);
        EXPECT_EQ(d.controls[i].name, names[i]);
    }
    // Compared as a vector, so order counts: 5 comes before 3, and two connections may share an
    // address when their unique ids differ.
    EXPECT_EQ(d.controls[0].connections,
              (QVector<Ost::CusConConnection>{
                  {5, Ost::TIAddr::fromString(QStringLiteral("/device/input[1]/gain"))},
                  {3, Ost::TIAddr::fromString(QStringLiteral("/device/input[1]/gain"))}}));
    EXPECT_TRUE(d.controls[3].connections.isEmpty());
    EXPECT_EQ(d.controls[0].nEqBands(), 0);
    // These bands differ from the ones expected in the values further down (120 and 8000 against
    // 100 and 9000.5), so mixing up the two sources would show.
    EXPECT_EQ(d.controls[4].eq.bands(),
              (QVector<Ost::CusConEqBand>{{120.0, 5, 0.7, 3.5, true}, {8000.0, 4, 2.0, -1.25, false}}));

    EXPECT_TRUE(values->bypass);
    ASSERT_EQ(values->values.size(), 5);
    // The control type decides what the variant holds: a bool and double pair for gain, an int for
    // delay, a bool for mute, nothing for the level meter and a band list for the EQ.
    const QVector<Ost::CusConValue> expected = {
        {CusConCtlType::Gain, QVariant::fromValue(QPair<bool, double>(true, -6.5)), false},
        {CusConCtlType::Delay, QVariant(480), true},
        {CusConCtlType::Mute, QVariant(true), false},
        {CusConCtlType::LevelMeter, QVariant(), false},
        {CusConCtlType::EqParametric,
         QVariant::fromValue(Ost::CusConEqValue({{100.0, 5, 0.5, 2.0, true}, {9000.5, 4, 1.5, -3.0, true}})),
         false},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values->values[i].type, expected[i].type) << i;
        EXPECT_EQ(values->values[i].bypass, expected[i].bypass) << i;
        // The type is checked on its own because QVariant's comparison may convert between
        // numbers: an int 480 equals a double 480.0.
        EXPECT_EQ(values->values[i].value.userType(), expected[i].value.userType()) << i;
        EXPECT_EQ(values->values[i].value, expected[i].value) << i;
    }
}

TEST_F(CusConFile, KeyOrderAndTypeHighBitsGiveTheSameReadVersionZeroNoColour)
{
    const auto complete = Tav::Cus::readCusConFile(file("complete"));
    ASSERT_TRUE(complete.first && complete.second);
    for (const char *name : {"reordered", "type-high-bits"}) {
        SCOPED_TRACE(name);
        const auto read = Tav::Cus::readCusConFile(file(name));
        ASSERT_TRUE(read.first && read.second);
        // The definitions are compared through their summary text, the values through their own
        // equality operator.
        EXPECT_EQ(definitionSummary(*read.first), definitionSummary(*complete.first));
        EXPECT_EQ(*read.second, *complete.second);
    }

    // Version 0: no colour member is read (the file's third member without key is left alone).
    const auto v0 = Tav::Cus::readCusConFile(file("version-0"));
    ASSERT_TRUE(v0.first);
    // The colour stays invalid instead of turning into some default, while the block size and the
    // five controls are read as in the "complete" file.
    EXPECT_FALSE(v0.first->displayColour.isValid());
    EXPECT_EQ(v0.first->displayBlockSize, 36u);
    EXPECT_EQ(v0.first->controls.size(), 5);

    // An EQ object whose flag is false: no bands, and values without bands match it.
    const auto noList = Tav::Cus::readCusConFile(file("eq-without-list"));
    ASSERT_TRUE(noList.first && noList.second);
    EXPECT_EQ(noList.first->controls[4].nEqBands(), 0);
    EXPECT_TRUE(noList.second->values[4].value.value<Ost::CusConEqValue>().bands().isEmpty());
}

// What one process does in one order: the repository before the custom controls (reading a file, parsing
// values) or after them. Returns the number of faults, each told on stderr.
int registrationOrderFaults(bool repositoryFirst, const QString &path)
{
    int faults = 0;
    // Counts a failed check and carries on, so one run reports several faults. The parent process
    // sees the result only as an exit code, which is why the checks do not use the EXPECT macros.
    const auto expect = [&faults](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "fault: %s\n", what);
            ++faults;
        }
    };
    std::unique_ptr<Tav::DCRUniversal> repository;
    const auto makeRepository = [&repository] {
        repository = std::make_unique<Tav::DCRUniversal>(QDir(QStringLiteral(":/zox")),
                                                         Tav::DCRUniversal::builtInFiles());
    };
    if (repositoryFirst)
        makeRepository();
    const Tav::Cus::CusConFileContents read = Tav::Cus::readCusConFile(path);
    if (!repositoryFirst)
        makeRepository();
    // Needs the repository, so it comes after both places where that can be made. Only the file
    // read changes sides between the two orders.
    const Ost::BinaryConverter converter(repository.get());
    expect(converter.parseCusConValues(QByteArray::fromHex("0100000103010000")).has_value(), "gain parsed");

    // Equal values held apart compare equal through QVariant: in the file read, in parsed values, on an item.
    const Ost::CusConEqValue eq({{100.0, 5, 0.5, 2.0, true}, {9000.5, 4, 1.5, -3.0, true}});
    const Ost::CusConEqValue sameEq(eq.bands());
    expect(read.second && read.second->values.size() == 5, "file read");
    // Repeats the condition so that a failed read is counted as a fault and does not lead to an
    // index out of range.
    if (read.second && read.second->values.size() == 5)
        expect(read.second->values[4].value == QVariant::fromValue(sameEq), "EQ of the file");
    Ost::CusConValues values;
    values.values << Ost::CusConValue{Ost::CusConCtlType::EqParametric, QVariant::fromValue(eq), false}
                  << Ost::CusConValue{Ost::CusConCtlType::Gain,
                                      QVariant::fromValue(QPair<bool, double>(true, -6.5)), false};
    // A round trip: the values are turned into bytes and parsed back, which yields new EQ objects
    // that can equal the originals only by content.
    const auto parsed = converter.parseCusConValues(converter.cusConValuesToBytes(values));
    expect(parsed && *parsed == values, "parsed values");

    // The item is given a pointer to these properties, so they are declared first and destroyed
    // after it.
    const Ost::ItemProperties eqType("EQ", "cuscon-eq", qMetaTypeId<Ost::CusConEqValue>());
    Ost::TreeItem item(&eqType, false);
    expect(item.setValue(QVariant::fromValue(eq)), "first EQ set is a change");
    // This is where a comparison by identity would show: the bands are equal but the object is
    // another one, and the item would report a change.
    expect(!item.setValue(QVariant::fromValue(sameEq)), "equal EQ set is no change");
    // mid(1) drops the first band, leaving just the one at 9000.5, so the content really differs
    // from what the item holds.
    expect(item.setValue(QVariant::fromValue(Ost::CusConEqValue(eq.bands().mid(1)))), "other EQ is a change");
    return faults;
}

// Qt takes a type's comparison once per process, so each order runs in a process of its own, started afresh
// (not forked), so that what this process registered before takes no part.
TEST_F(CusConFile, RepositoryAndCustomControlsRegisterTheirComparisonsInEitherOrder)
{
    // In this style GoogleTest runs the test program again for the child, which goes through the
    // fixture's setup itself and so has its own directory and files.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool repositoryFirst : {true, false}) {
        SCOPED_TRACE(repositoryFirst ? "repository first" : "custom controls first");
        // The fault count becomes the exit code, so 0 means that each check held. The path is
        // worked out in the child, from the child's own directory.
        EXPECT_EXIT(std::exit(registrationOrderFaults(repositoryFirst, file("complete"))),
                    ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
