/*
 * Pins down the XML form of a preset: the exact text written, what a reader forgives and what
 * makes it give up. A small description is registered in a test repository, and its default
 * document is kept as a literal that the tests compare with or edit by text replacement before
 * reading it. Presets with changed values go the other way, from tree to text or file and back. A
 * document that cannot be used yields a null pointer, while a failed save throws.
 */
#include "core/preset/dpreset.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

#include "tests/core/preset/testrepo.h"
#include "tests/core/preset/xmllint.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

// Covers the value types the tests need: text, number with factor and offset, plain int, bool,
// enum, float vector, colour and a text with a value list. A child without element counts occurs
// exactly once. taps, colour and mode have a minimum of 0, so they are missing from a default
// preset, while eqtype has a minimum of 2 and appears twice.
const QByteArray kSmallXml = R"(<configuration name="small">
  <root-item>configuration</root-item>
  <routing-matrix>true</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Input</name><xml-tag>input</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Name</name><xml-tag>name</xml-tag><type>QString</type><max>22</max>
    <default-value>NoName</default-value></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>double</type><min>-80</min><max>20</max>
    <transform-factor>10</transform-factor><transform-offset>800</transform-offset></tree-item-properties>
  <tree-item-properties><name>Delay</name><xml-tag>delay</xml-tag><type>int</type><min>0</min><max>1000</max>
  </tree-item-properties>
  <tree-item-properties><name>Mute</name><xml-tag>mute</xml-tag><type>bool</type></tree-item-properties>
  <tree-item-properties><name>EQ type</name><xml-tag>eqtype</xml-tag><type>enum</type>
    <value-list><value0>Low Pass 6</value0><value1>High Pass 6</value1><value2>Bell</value2></value-list>
  </tree-item-properties>
  <tree-item-properties><name>Taps</name><xml-tag>taps</xml-tag><type>FloatVector</type></tree-item-properties>
  <tree-item-properties><name>Colour</name><xml-tag>colour</xml-tag><type>QColor</type></tree-item-properties>
  <tree-item-properties><name>Mode</name><xml-tag>mode</xml-tag><type>QString</type><default-value>off</default-value>
    <value-list><value0>off</value0><alt-value>false</alt-value><value1>on</value1></value-list>
  </tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>name</xml-tag></child>
    <child><xml-tag>input</xml-tag><min-elements>1</min-elements><max-elements>2</max-elements></child>
    <child><xml-tag>output</xml-tag></child>
    <child><xml-tag>taps</xml-tag><min-elements>0</min-elements></child>
    <child><xml-tag>colour</xml-tag><min-elements>0</min-elements></child>
    <child><xml-tag>mode</xml-tag><min-elements>0</min-elements></child>
  </family>
  <family><parent>input</parent><child><xml-tag>gain</xml-tag></child><child><xml-tag>delay</xml-tag></child>
    <child><xml-tag>mute</xml-tag></child></family>
  <family><parent>output</parent>
    <child><xml-tag>eqtype</xml-tag><min-elements>2</min-elements><max-elements>3</max-elements></child></family>
</configuration>)";

// The expected text, down to the white space: four spaces for each level and a value on a line of
// its own, but routing fields on one line. Routing numbers count from 1, so the single input and
// output give one connection from 1 to 1. The edits in the tests search for pieces of this text,
// line breaks included, so a change of layout here has to be repeated there.
const QByteArray kSmallDefault = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration preset-type-id="7">
    <device>
        <name>
            NoName
        </name>
        <input>
            <gain>
                0
            </gain>
            <delay>
                0
            </delay>
            <mute>
                false
            </mute>
        </input>
        <output>
            <eqtype>
                Low Pass 6
            </eqtype>
            <eqtype>
                Low Pass 6
            </eqtype>
        </output>
    </device>
    <routing-connection>
        <routing-input>1</routing-input>
        <routing-output>1</routing-output>
        <routing-gain>0</routing-gain>
        <routing-delay>0</routing-delay>
        <routing-active>0</routing-active>
        <routing-exclude>0</routing-exclude>
    </routing-connection>
</configuration>
)";

class PresetXmlTest : public ::testing::Test
{
protected:
    TestRepo repo;

    // The type id 7 has to agree with the id in kSmallDefault, because the reader finds the
    // description through it.
    void SetUp() override { repo.add(7, kSmallXml); }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The text is copied into a local array that the buffer reads from; both can go once the tree
    // is built.
    std::unique_ptr<DPreset> readText(const QByteArray &text)
    {
        QByteArray data = text;
        QBuffer buffer(&data);
        return DPreset::readXml(&buffer, &repo);
    }

    // The default document with one line replaced.
    static QByteArray defaultWith(const QByteArray &from, const QByteArray &to)
    {
        QByteArray t = kSmallDefault;
        // Without this check a search text that no longer occurs would leave the document
        // unchanged, and the test would read the plain default. replace() changes each occurrence,
        // so a text found twice, such as the start of an eqtype, is changed in both places.
        EXPECT_TRUE(t.contains(from)) << from.toStdString();
        return t.replace(from, to);
    }

    // A preset that differs from the default in each kind of value, used as the source for writing
    // and for the round trip.
    std::unique_ptr<DPreset> edited()
    {
        std::unique_ptr<DPreset> p(repo.createPreset(7));
        // A second input also gives the routing matrix a second input, which the entry set at the
        // end needs.
        p->setChildCount(TIAddr{"device"}, "input", 2);
        // The name mixes a letter outside ASCII with the characters XML has to escape.
        p->setValue(TIAddr{"device", "name"}, QString::fromUtf8("Bühne <1> & \"2\""));
        p->setValue(TIAddr{"device", "input", 1, "gain"}, -3.5);
        p->setValue(TIAddr{"device", "input", 1, "delay"}, 480);
        p->setValue(TIAddr{"device", "input", 0, "mute"}, true);
        // Three is the maximum for eqtype. The new third one is then set by its entry number,
        // where 2 stands for Bell.
        p->setChildCount(TIAddr{"device", "output"}, "eqtype", 3);
        p->setValue(TIAddr{"device", "output", 0, "eqtype", 2}, 2);
        // taps and colour are optional and not in a new preset, so they are added before they get
        // a value.
        p->deviceItem()->addChild("taps")->setValue(QVariant::fromValue(FloatVector{1.f, -0.5f, 3.25e-7f}));
        p->deviceItem()->addChild("colour")->setValue(QColor(0x12, 0xab, 0xef));
        // Matrix indices count from 0, so this is the connection that the document numbers as
        // input 2 and output 1.
        p->routingMatrix()->setEntry(1, 0, -6.25, 1.5, true, true);
        return p;
    }
};

} // namespace

TEST_F(PresetXmlTest, WritesTheDefaultPresetByteForByte)
{
    EXPECT_EQ(repo.defaultPresetXml(7), kSmallDefault);
    EXPECT_TRUE(xmllintAccepts(kSmallDefault));
}

TEST_F(PresetXmlTest, ValueTextsAndEmptyElements)
{
    std::unique_ptr<DPreset> p = edited();
    // An empty text is written as a single closed element, without the lines for a value.
    p->setValue(TIAddr{"device", "name"}, QString());
    const QByteArray xml = p->toXml();
    EXPECT_TRUE(xml.contains("\n        <name/>\n")) << xml.toStdString();
    // Each number has nine decimals and a space behind it, the last one included. These ten digits
    // are enough to get the same float back; the third shows 3.250000020e-07 because 3.25e-7 has
    // no exact float.
    EXPECT_TRUE(xml.contains("<taps>\n            1.000000000e+00 -5.000000000e-01 3.250000020e-07 \n        </taps>"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<colour>\n            #12abef\n        </colour>"));
    // An enum is written as the text of its entry, not as the number 2 that was set.
    EXPECT_TRUE(xml.contains("<eqtype>\n                Bell\n            </eqtype>"));
    EXPECT_TRUE(xml.contains("<routing-gain>-6.25</routing-gain>"));
    EXPECT_TRUE(xmllintAccepts(xml));
}

TEST_F(PresetXmlTest, SaveAndLoadGiveAnEqualPreset)
{
    std::unique_ptr<DPreset> source = edited();
    QTemporaryDir dir;
    const QString path = dir.filePath("preset.xml");
    source->saveToFile(path);
    std::unique_ptr<DPreset> back = DPreset::fromFile(path, &repo);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->presetTypeId(), 7);
    EXPECT_EQ(back->description(), repo.description(7));
    // Equal texts cover the whole tree; the checks below also make sure that the values read are
    // right, and not merely written the same way twice.
    EXPECT_EQ(back->toXml(), source->toXml());
    EXPECT_EQ(back->value(TIAddr{"device", "name"}), source->value(TIAddr{"device", "name"}));
    EXPECT_EQ(back->value(TIAddr{"device", "input", 1, "gain"}), QVariant(-3.5));
    EXPECT_EQ(back->value(TIAddr{"device", "input", 1, "delay"}), QVariant(480.0));
    EXPECT_EQ(back->value(TIAddr{"device", "output", 0, "eqtype", 2}), QVariant(2));
    EXPECT_EQ(back->value(TIAddr{"device", "taps"}).value<FloatVector>(), (FloatVector{1.f, -0.5f, 3.25e-7f}));
    // The matrix size follows from the inputs that were read, since the document has no field for
    // it.
    EXPECT_EQ(back->routingMatrix()->inputCount(), 2);
    EXPECT_EQ(back->routingMatrix()->entry(1, 0), source->routingMatrix()->entry(1, 0));

    // A file that does not exist gives null and no exception.
    EXPECT_EQ(DPreset::fromFile(dir.filePath("missing.xml"), &repo), nullptr);
}

// An empty text is data: it must survive a round trip instead of turning into the default.
TEST_F(PresetXmlTest, EmptyTextReadsBackEmpty)
{
    std::unique_ptr<DPreset> p(repo.createPreset(7));
    p->setValue(TIAddr{"device", "name"}, QString());
    std::unique_ptr<DPreset> back = readText(p->toXml());
    ASSERT_NE(back, nullptr);
    // The default of name is NoName, so a reader that passed over the empty element would show up
    // here.
    EXPECT_EQ(back->value(TIAddr{"device", "name"}), QVariant(QString()));
}

TEST_F(PresetXmlTest, FromXmlSetsTheParent)
{
    QObject owner;
    QByteArray data = kSmallDefault;
    QBuffer buffer(&data);
    // The result is a plain pointer that belongs to owner, which deletes it at the end of the
    // test.
    DPreset *p = DPreset::fromXml(&buffer, &repo, &owner);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parent(), &owner);
    EXPECT_TRUE(buffer.isOpen()); // left to the caller
    // Type 8 is not registered, so nothing is created for owner to take over.
    QByteArray broken = "<configuration preset-type-id=\"8\"/>";
    QBuffer other(&broken);
    EXPECT_EQ(DPreset::fromXml(&other, &repo, &owner), nullptr);
}

TEST_F(PresetXmlTest, ReadingIsLenientWhereItCan)
{
    std::unique_ptr<DPreset> p;

    // Both results fit a case-sensitive search for "true" anywhere in the text: TRUE is read as
    // false, untrue as true.
    p = readText(defaultWith("<mute>\n                false", "<mute>\n                TRUE"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "input", 0, "mute"}), QVariant(false));
    p = readText(defaultWith("<mute>\n                false", "<mute>\n                untrue"));
    EXPECT_EQ(p->value(TIAddr{"device", "input", 0, "mute"}), QVariant(true));

    // Enumeration texts, in contrast, match without regard to case: bell finds Bell, entry 2. The
    // closing output tag in the search text limits the edit to the second eqtype.
    p = readText(defaultWith("Low Pass 6\n            </eqtype>\n        </output>", "bell</eqtype></output>"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "output", 0, "eqtype", 1}), QVariant(2));

    // A value that does not convert keeps the item's value, and reading goes on.
    p = readText(defaultWith("<gain>\n                0", "<gain>\n                loud")
                     .replace("<delay>\n                0", "<delay>\n                12"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "input", 0, "gain"}), QVariant(0.0));
    // The delay comes after the bad gain, so the 12 shows that reading did not stop there.
    EXPECT_EQ(p->value(TIAddr{"device", "input", 0, "delay"}), QVariant(12.0));

    // An empty element of a text with a value list names no entry: the value stays; old texts are patched.
    p = readText(defaultWith("<input>", "<mode></mode><input>"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "mode"}), QVariant("off"));
    p = readText(defaultWith("<input>", "<mode>on</mode><input>"));
    EXPECT_EQ(p->value(TIAddr{"device", "mode"}), QVariant("on"));

    // Unknown elements below the top item are skipped with their content.
    p = readText(defaultWith("<input>", "<input><volume><deep>1</deep></volume>"));
    ASSERT_NE(p, nullptr);

    // Missing items come back with their defaults, through the repair.
    p = readText(R"(<configuration preset-type-id="7"><device><output><eqtype>Bell</eqtype></output></device>
                    </configuration>)");
    // The document has one eqtype where the rules want two. The Bell it has stays first and the
    // repair adds the second with entry 0, along with the missing name and input.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "output", 0, "eqtype", 0}), QVariant(2));
    EXPECT_EQ(p->value(TIAddr{"device", "output", 0, "eqtype", 1}), QVariant(0));
    EXPECT_EQ(p->value(TIAddr{"device", "name"}), QVariant("NoName"));
    EXPECT_EQ(p->deviceItem()->childCount("input"), 1);
    // The input added by the repair has to be in the matrix as well.
    EXPECT_EQ(p->routingMatrix()->inputCount(), 1);

    // A "subtree" document reads as well, and no white space is needed between elements.
    p = readText(R"(<?xml version="1.0"?><SubTree preset-type-id="7"><device><name>a</name><input><gain>-1</gain>)"
                 R"(</input></device><routing-connection><routing-input>1</routing-input><routing-output>1)"
                 R"(</routing-output><routing-active>1</routing-active></routing-connection></SubTree>)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value(TIAddr{"device", "name"}), QVariant("a"));
    EXPECT_EQ(p->value(TIAddr{"device", "input", 0, "gain"}), QVariant(-1.0));
    // The document has no output element although the rules require one; the connection to output
    // 1 must still take effect.
    EXPECT_TRUE(p->routingMatrix()->entry(0, 0).active);
}

TEST_F(PresetXmlTest, RoutingRecords)
{
    const QByteArray oneConnection = "<routing-connection>\n        <routing-input>1</routing-input>";
    // Three records follow the default one. The first names the same connection, so its fields
    // replace the earlier ones, with output before input to show that the order is free. The
    // second has no numbers and the third names input 5 of a preset with one input; both carry a
    // gain of 9, which would show if they were applied.
    std::unique_ptr<DPreset> p = readText(defaultWith(
        "</configuration>", "<routing-connection><routing-output>1</routing-output><routing-input>1</routing-input>"
                            "<routing-gain>-2.5</routing-gain><routing-delay>x</routing-delay>"
                            "<routing-colour>red</routing-colour><routing-exclude>7</routing-exclude>"
                            "<routing-active>1</routing-active></routing-connection>"
                            "<routing-connection><routing-gain>9</routing-gain></routing-connection>"
                            "<routing-connection><routing-input>5</routing-input><routing-output>1</routing-output>"
                            "<routing-gain>9</routing-gain></routing-connection></configuration>"));
    ASSERT_NE(p, nullptr);
    // Record 1 to 1 is entry (0, 0). The delay text x does not convert and leaves 0, the unknown
    // colour field is passed over, and an exclude of 7 counts as set because it is not zero.
    const RoutingItem e = p->routingMatrix()->entry(0, 0);
    EXPECT_EQ(e.gain, -2.5);
    EXPECT_EQ(e.delay, 0);
    EXPECT_TRUE(e.active);
    EXPECT_TRUE(e.exclude);
    Q_UNUSED(oneConnection)
}

// Routing texts carry six significant digits; both values need all six.
TEST_F(PresetXmlTest, RoutingGainAndDelayKeepSixDigits)
{
    std::unique_ptr<DPreset> source(repo.createPreset(7));
    // Both numbers have exactly six digits and an exact binary form, so the entries can be
    // compared for equality; a text with one digit fewer would already differ.
    source->routingMatrix()->setEntry(0, 0, -12.3125, 2.34375, true, false);
    const std::unique_ptr<DPreset> back = readText(source->toXml());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->routingMatrix()->entry(0, 0), source->routingMatrix()->entry(0, 0));
}

// An int item with a factor comes back from its binary form with a fraction ("frequency", factor 2: 1000.3 is
// kept as 1000.5); the text written for it must read again.
TEST_F(PresetXmlTest, IntItemWithAFactorReadsItsFractionBack)
{
    // frequency has a factor of 2 and so moves in steps of 0.5, while count has no factor and
    // holds whole numbers only.
    repo.add(9, R"(<configuration name="scaled">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type>int</type><min>10</min>
    <max>24000</max><default-value>100</default-value><transform-factor>2</transform-factor></tree-item-properties>
  <tree-item-properties><name>Count</name><xml-tag>count</xml-tag><type>int</type><min>0</min><max>100</max>
    <default-value>3</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent><child><xml-tag>frequency</xml-tag></child><child><xml-tag>count</xml-tag></child>
  </family>
</configuration>)");
    std::unique_ptr<DPreset> source(repo.createPreset(9));
    // A set value passes through its binary form: 1000.3 * 2 = 2000.6 is rounded to 2001, and 2001
    // / 2 gives 1000.5.
    source->setValue(TIAddr{"device", "frequency"}, 1000.3);
    ASSERT_EQ(source->value(TIAddr{"device", "frequency"}), QVariant(1000.5));
    const std::unique_ptr<DPreset> back = readText(source->toXml());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value(TIAddr{"device", "frequency"}), QVariant(1000.5));

    // Where the text does not convert, the expected value is the item's default: 100 for frequency
    // and 3 for count. 20.2 does convert, but 20.2 * 2 = 40.4 is kept as 40, which reads as 20.
    const struct
    {
        const char *tag;
        const char *text;
        QVariant value;
    } cases[] = {
        {"frequency", "1001", 1001.0},
        {"frequency", " 20.5 ", 20.5},
        {"frequency", "20.2", 20.0}, // through the binary form, as any value set
        {"frequency", "fast", 100.0},
        {"count", "7", 7.0},
        // Without a factor an int item has no fraction to keep: the text does not convert.
        {"count", "7.5", 3.0},
    };
    // Each document holds just the one item under test; the other one is filled in with its
    // default.
    for (const auto &c : cases) {
        const QByteArray xml = QByteArray("<configuration preset-type-id=\"9\"><device><") + c.tag + ">" + c.text +
                               "</" + c.tag + "></device></configuration>";
        const std::unique_ptr<DPreset> p = readText(xml);
        ASSERT_NE(p, nullptr) << xml.constData();
        EXPECT_EQ(p->value(TIAddr{"device", c.tag}), c.value) << xml.constData();
    }
}

// Marks the limit of the lenient reading: errors in the structure, in the type id or in an
// enumeration give up the whole document, and they do so with a null pointer, not with an
// exception.
TEST_F(PresetXmlTest, UnreadableDocumentsGiveNoPreset)
{
    struct Case
    {
        const char *what;
        QByteArray xml;
    };
    // Several entries have a forgiven counterpart. An unknown element is skipped inside an input
    // but refused beside the device. A gain of loud keeps the old value, whereas nan and 1e300 do
    // convert to numbers and are refused because they have no binary form. Missing items are
    // repaired below the device, but a missing device is not. Three inputs exceed the maximum of
    // two.
    const Case cases[] = {
        {"no configuration element", "<?xml version=\"1.0\"?><preset/>"},
        {"empty document", ""},
        {"missing type id", defaultWith(" preset-type-id=\"7\"", "")},
        {"unknown type id", defaultWith("\"7\"", "\"8\"")},
        {"type id not a number", defaultWith("\"7\"", "\"seven\"")},
        {"unknown element at the top", defaultWith("<device>", "<speaker/><device>")},
        {"an item type other than the device at the top", defaultWith("<device>", "<name>x</name><device>")},
        {"second device", defaultWith("</device>", "</device><device/>")},
        {"more inputs than allowed", defaultWith("<input>", "<input/><input/><input>")},
        {"child the rules do not allow", defaultWith("<input>", "<input><name>x</name>")},
        {"enumeration text not in the list", defaultWith("<eqtype>\n                Low Pass 6", "<eqtype>Notch")},
        {"elements inside a value", defaultWith("<gain>\n", "<gain><x/>\n")},
        {"malformed XML", defaultWith("</device>", "</devices>")},
        {"a number beyond the binary form", defaultWith("<gain>\n                0", "<gain>1e300")},
        {"not a number", defaultWith("<gain>\n                0", "<gain>nan")},
        {"no device at all", "<configuration preset-type-id=\"7\"/>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readText(c.xml), nullptr) << c.what;
}

TEST_F(PresetXmlTest, DeviceThatCannotBeOpened)
{
    // The file is handed over unopened, so the failure to open it happens inside readXml.
    QFile missing("/nonexistent/dir/preset.xml");
    EXPECT_EQ(DPreset::readXml(&missing, &repo), nullptr);
}

TEST_F(PresetXmlTest, SavingIntoAMissingDirectoryThrows)
{
    std::unique_ptr<DPreset> p(repo.createPreset(7));
    const QString path = "/nonexistent/dir/preset.xml";
    // Saving reports failure by an exception that names the path. FAIL is reached only if nothing
    // was thrown, so a save that fails silently does not pass.
    try {
        p->saveToFile(path);
        FAIL();
    } catch (const PresetSaveFailed &e) {
        EXPECT_STREQ(e.what(), "Failed to save preset \"/nonexistent/dir/preset.xml\".");
    }
}
