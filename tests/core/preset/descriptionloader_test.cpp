/*
 * Feeds small XML documents to the description loader and checks the description that results, or
 * the exact text of the error. Most tests build a document from wrap and itemType and read it
 * through descriptionFrom; error cases go through loadError, which turns the exception into a
 * string. The last test works with real files, because bases must be loaded into a loader before a
 * description that inherits from them. Together the cases fix which input is tolerated, such as
 * unknown elements and surrounding blanks, and which input stops the load.
 */
#include "core/preset/descriptionloader.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"

#include "tests/core/preset/descriptionfixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Ost;

namespace {

// The XML comment ahead of the element makes each wrapped document also check that such nodes are
// passed over. body and name go in unescaped, so they must already be valid XML. The name matters
// for errors too: structural ones are reported as coming from it, "desc" by default.
QByteArray wrap(const QByteArray &body, const QByteArray &name = "desc")
{
    return "<?xml version=\"1.0\"?>\n<!-- c -->\n<configuration name=\"" + name + "\">" + body + "</configuration>";
}

// Name, tag and type come first because the loader ignores optional elements that precede them;
// rest therefore goes after. The display name is derived from the tag, so "gain" is shown as "gain
// name".
QByteArray itemType(const QByteArray &tag, const QByteArray &type, const QByteArray &rest = {})
{
    return "<tree-item-properties><name>" + tag + " name</name><xml-tag>" + tag + "</xml-tag><type>" + type +
           "</type>" + rest + "</tree-item-properties>";
}

// A document that loads without complaint yields a marker text, so a missing error shows up as a
// plain mismatch in the comparison. Other exception types are not caught here and fail the test.
QString loadError(const QByteArray &xml)
{
    PresetDescription d;
    DescriptionLoader loader;
    try {
        readDescription(loader, xml, &d);
    } catch (const PresetDescriptionError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// ASSERT_TRUE leaves just this helper, not the calling test, which carries on after a failed open.
// The file is flushed and closed when f goes out of scope, so it can be read as soon as the helper
// returns.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(DescriptionLoader, ReadsTheConfigurationElement)
{
    // The configuration element is found below another root and despite its capital letter. The
    // unknown element is skipped with its content, the blanks around the root item are trimmed,
    // and the second configuration is ignored, so the name stays "Amp X" and two item types
    // remain.
    const QByteArray xml = "<?xml version=\"1.0\"?><files><other/><Configuration name=\"Amp X\" type=\"abstract\">"
                           "<root-item> configuration </root-item><routing-matrix>false</routing-matrix>"
                           "<unknown><deep>x</deep></unknown>" +
                           itemType("configuration", "void") + itemType("gain", "double") +
                           "</Configuration><configuration name=\"second\"/></files>";
    auto d = descriptionFrom(xml);
    EXPECT_EQ(d->name(), "Amp X");
    EXPECT_EQ(d->rootItem(), "configuration");
    EXPECT_FALSE(d->hasRoutingMatrix());
    EXPECT_NE(d->itemProperties("gain"), nullptr);
    EXPECT_EQ(d->allItemProperties().size(), 2);
}

TEST(DescriptionLoader, RoutingFlag)
{
    struct Case
    {
        const char *text;
        bool on;
    };
    // The flag is on when the text begins with exactly "true": "trueish" passes, while a leading
    // blank, a capital or an empty text turns it off. The text is not trimmed, unlike that of the
    // root item.
    const Case cases[] = {{"true", true}, {"trueish", true}, {" true", false}, {"True", false}, {"", false}};
    for (const Case &c : cases) {
        auto d = descriptionFrom(wrap(QByteArray("<routing-matrix>") + c.text + "</routing-matrix>"));
        EXPECT_EQ(d->hasRoutingMatrix(), c.on) << c.text;
    }
    // Without the element the flag keeps its default, which is on.
    EXPECT_TRUE(descriptionFrom(wrap(""))->hasRoutingMatrix());
}

TEST(DescriptionLoader, ItemTypeFields)
{
    // Covers repeated, unknown and padded elements in one go. The second min replaces the first,
    // so -80.5 becomes -60; step and default are not known names, so the default value is -3.5 and
    // not 3.
    auto d = descriptionFrom(wrap(
        itemType("gain", "double",
                 "<step>1</step><default>3</default><unit> dB </unit><min>-80.5</min><max>20</max><min>-60</min>"
                 "<default-value>-3.5</default-value><transform-factor>10</transform-factor>"
                 "<transform-offset> 800 </transform-offset>") +
        itemType("count", "int", "<default-value>7</default-value>") +
        itemType("mute", "bool", "<default-value>true-ish</default-value>") +
        itemType("solo", "bool", "<default-value> true</default-value>") +
        itemType("name", "QString", "<max>22</max><default-value>  Stage  </default-value>") +
        itemType("colour", "QColor", "<default-value>#ff0000</default-value>") +
        itemType("taps", "FloatVector") + itemType("f", "float") + itemType("weird", "Float")));
    const ItemProperties *gain = d->itemProperties("gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->name(), "gain name");
    EXPECT_EQ(gain->type(), int(QMetaType::Double));
    EXPECT_EQ(gain->unit(), "dB");
    EXPECT_EQ(gain->min(), -60);
    EXPECT_EQ(gain->max(), 20);
    EXPECT_EQ(gain->defaultValue(), QVariant(-3.5));
    EXPECT_EQ(gain->factor(), 10);
    EXPECT_EQ(gain->offset(), 800);
    EXPECT_EQ(d->itemProperties("count")->defaultValue(), QVariant(7));
    // Bool defaults follow the same prefix rule as the routing flag: "true-ish" counts as true,
    // and " true" as false because of its leading blank. Text defaults, in contrast, are trimmed
    // to "Stage".
    EXPECT_EQ(d->itemProperties("mute")->defaultValue(), QVariant(true));
    EXPECT_EQ(d->itemProperties("solo")->defaultValue(), QVariant(false));
    EXPECT_EQ(d->itemProperties("name")->defaultValue(), QVariant("Stage"));
    EXPECT_EQ(d->itemProperties("name")->max(), 22);
    // A colour default is not converted, so the value stays invalid even though the text is a
    // well-formed colour.
    EXPECT_FALSE(d->itemProperties("colour")->defaultValue().isValid());
    EXPECT_EQ(d->itemProperties("taps")->type(), floatVectorTypeId());
    EXPECT_EQ(d->itemProperties("f")->type(), int(QMetaType::Float));
    // Type names are case-sensitive. "Float" matches no type and gives 0, yet the item type itself
    // is still added.
    EXPECT_EQ(d->itemProperties("weird")->type(), 0);
}

TEST(DescriptionLoader, ItemTypeBeginsWithItsThreeDefiningElements)
{
    // Three documents in one: a min ahead of the defining elements, an item type without a name,
    // and a second set of defining elements inside one item type. The nameless one is skipped
    // whole, so its min of "x" raises no number error.
    auto d = descriptionFrom(wrap(
        "<tree-item-properties><min>5</min><name>Early</name><xml-tag>early</xml-tag><type>int</type>"
        "<max>9</max></tree-item-properties>"
        "<tree-item-properties><xml-tag>nameless</xml-tag><type>int</type><min>x</min></tree-item-properties>"
        "<tree-item-properties wrapper=\"generate\"><name>A</name><xml-tag>a</xml-tag><type bits=\"8\">int</type>"
        "<name>B</name><xml-tag>b</xml-tag></tree-item-properties>"));
    const ItemProperties *early = d->itemProperties("early");
    ASSERT_NE(early, nullptr);
    // The early min of 5 was dropped, which leaves the unset lower bound; the max of 9 came after
    // the type and counts.
    EXPECT_EQ(early->min(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(early->max(), 9);
    EXPECT_EQ(d->itemProperties("nameless"), nullptr);
    EXPECT_EQ(d->itemProperties("a")->name(), "A");
    EXPECT_EQ(d->itemProperties("b"), nullptr);
}

TEST(DescriptionLoader, ValueLists)
{
    // An entry's index is its position in the list, not the number in its tag: value7 is the
    // second entry and gets index 1. An alternative belongs to the entry before it, so "false"
    // first maps to 0 for Off and is then overwritten with 1 after Automatic. "early" has no entry
    // before it and gets -1.
    auto d = descriptionFrom(wrap(
        itemType("mode", "QString",
                 "<value-list><alt-value>early</alt-value><value0> Off </value0><alt-value>false</alt-value>"
                 "<value1>Automatic</value1><alt-value>true</alt-value><alt-value>false</alt-value>"
                 "<bogus>x</bogus></value-list>") +
        itemType("eqtype", "enum",
                 "<default-value>Bell</default-value><value-list><value0>Low Pass 6</value0>"
                 "<value7>Bell</value7></value-list>") +
        itemType("empty", "enum", "<value-list></value-list>")));
    const ItemProperties *mode = d->itemProperties("mode");
    EXPECT_EQ(mode->valueList(), (QStringList{"Off", "Automatic"}));
    EXPECT_EQ(mode->alternativeValues().value("false"), 1); // given twice: the later position
    EXPECT_EQ(mode->alternativeValues().value("true"), 1);
    EXPECT_EQ(mode->alternativeValues().value("early"), -1);
    EXPECT_EQ(mode->defaultValue(), QVariant(QString())); // a text type has a valid default already
    // The default "Bell" is stored as its index. It stands before the list in the document, so the
    // lookup can succeed only once the list has been read.
    EXPECT_EQ(d->itemProperties("eqtype")->defaultValue(), QVariant(1));
    EXPECT_TRUE(d->itemProperties("empty")->valueList().isEmpty());
    EXPECT_FALSE(d->itemProperties("empty")->defaultValue().isValid());

    // An alternative before the first entry stands for no entry.
    EXPECT_EQ(mode->sanitizedValue("early"), QVariant("early"));
    EXPECT_FALSE(mode->isValidValue("early"));
    // "true" maps to index 1, and the entry's own text is what comes back.
    EXPECT_EQ(mode->sanitizedValue("true"), QVariant("Automatic"));
}

TEST(DescriptionLoader, Families)
{
    // One family holds two parents here, and a child belongs to the parent most recently read:
    // input and output go to device, gain to input. Unknown elements are skipped with their
    // content, even the name inside helper, and the two element counts may come in either order.
    auto d = descriptionFrom(wrap(
        itemType("device", "void") + itemType("input", "void") + itemType("output", "void") +
        itemType("gain", "double") +
        "<family><helper type=\"reserved\"><name>r</name></helper><parent>device</parent>"
        "<child omit=\"true\"><xml-tag>input</xml-tag><max-elements>8</max-elements><min-elements>2</min-elements>"
        "</child><child><xml-tag>output</xml-tag><min-elements>0</min-elements></child><foo/>"
        "<parent>input</parent><child><xml-tag>gain</xml-tag><note>x</note></child></family>"));
    const ItemProperties *device = d->itemProperties("device");
    EXPECT_EQ(device->childRule("input").minElements, 2);
    EXPECT_EQ(device->childRule("input").maxElements, 8);
    EXPECT_EQ(device->childRule("output").minElements, 0);
    // A missing count defaults to 1, so giving just a minimum of 0 makes the child optional, with
    // a range of 0 to 1.
    EXPECT_EQ(device->childRule("output").maxElements, 1);
    EXPECT_EQ(d->itemProperties("input")->childRule("gain").minElements, 1);
    EXPECT_EQ(d->itemProperties("input")->childRule("gain").maxElements, 1);
    EXPECT_FALSE(device->allowsChild("gain"));
}

TEST(DescriptionLoader, Errors)
{
    struct Case
    {
        QByteArray xml;
        const char *message;
    };
    // output is left undefined on purpose; the case that adds it as a child relies on that.
    const QByteArray types = itemType("device", "void") + itemType("input", "void");
    // The source named in the message tells the kinds of failure apart: "xmlreader" for a document
    // that is malformed or lacks a configuration, "xmlread" for text that is not the expected
    // number, and the configuration's own name for contradictions in its content. Integers are
    // strict, so both 0.5 and 1e3 are refused. The child with a count of "x" has no tag either,
    // but the number error comes first.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><other/>", "PresetDescriptionError in xmlreader: No configuration element"},
        {"", "PresetDescriptionError in xmlreader: Premature end of document."},
        {"<configuration name=\"x\"><root-item>a</root-item>",
         "PresetDescriptionError in xmlreader: Premature end of document."},
        {"<configuration name=\"x\"><a></b></configuration>",
         "PresetDescriptionError in xmlreader: Opening and ending tag mismatch."},
        {wrap(itemType("g", "double", "<min>ten</min>")), "PresetDescriptionError in xmlread: readDouble failed on: ten"},
        {wrap(itemType("g", "double", "<transform-offset>0.5</transform-offset>")),
         "PresetDescriptionError in xmlread: readInt failed on: 0.5"},
        {wrap(itemType("g", "int", "<default-value>1e3</default-value>")),
         "PresetDescriptionError in xmlread: readInt failed on: 1e3"},
        {wrap(types + "<family><parent>device</parent><child><min-elements>x</min-elements></child></family>"),
         "PresetDescriptionError in xmlread: readInt failed on: x"},
        {wrap("<inherit>system-base</inherit>", "amp"), "PresetDescriptionError in amp: Base system-base not available"},
        {wrap(types + "<family><child><xml-tag>input</xml-tag></child></family>"),
         "PresetDescriptionError in desc: Error in config file: <child> in <family> defined before <parent>."},
        {wrap(types + "<family><parent>device</parent><child><min-elements>0</min-elements></child></family>"),
         "PresetDescriptionError in desc: Error in config file: <child> of device has no <xml-tag>."},
        {wrap(types + "<family><parent>device</parent><child><xml-tag>output</xml-tag></child></family>"),
         "PresetDescriptionError in desc: Can't add <child> output to <parent> device."},
        {wrap(types + "<family><parent>device</parent><child><xml-tag>device</xml-tag></child></family>"),
         "PresetDescriptionError in desc: Can't connect device to itself"},
        {wrap(types + itemType("device", "int")), "PresetDescriptionError in desc: Duplicate definition of device"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loadError(c.xml), QString::fromUtf8(c.message)) << c.xml.toStdString();
}

TEST(DescriptionLoader, ErrorsKeepWhatWasRead)
{
    PresetDescription d;
    DescriptionLoader loader;
    // b is present although its min cannot be read, so an item type is already in the description
    // while its optional elements are processed. c comes after the failure and is never reached.
    EXPECT_THROW(readDescription(loader, wrap(itemType("a", "int") + itemType("b", "int", "<min>?</min>") +
                                              itemType("c", "int")),
                                 &d),
                 PresetDescriptionError);
    EXPECT_NE(d.itemProperties("a"), nullptr);
    EXPECT_NE(d.itemProperties("b"), nullptr);
    EXPECT_EQ(d.itemProperties("c"), nullptr);
}

TEST(DescriptionLoader, FilesAndInheritance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString basePath = dir.filePath("base.zox");
    const QString base2Path = dir.filePath("base2.zox");
    const QString ampPath = dir.filePath("amp.zox");
    const QString brokenBase = dir.filePath("broken.zox");
    writeFile(basePath, wrap("<root-item>configuration</root-item><routing-matrix>false</routing-matrix>" +
                                 itemType("configuration", "void") + itemType("gain", "double"),
                             "system-base"));
    writeFile(base2Path, wrap(itemType("other", "int"), "system-base"));
    writeFile(brokenBase, wrap(itemType("x", "int", "<max>no</max>"), "broken"));
    // The root item is set before the inherit element, so the test can show that the base's value
    // replaces it. The family refers to configuration, which this file does not define; it has to
    // come from the base.
    writeFile(ampPath, wrap("<root-item>early</root-item><inherit> system-base </inherit>" + itemType("device", "void") +
                                "<family><parent>configuration</parent><child><xml-tag>device</xml-tag></child>"
                                "</family>",
                            "amp"));

    // Declared outside the block so that it outlives the loader, which the checks at the end
    // depend on.
    PresetDescription amp;
    {
        DescriptionLoader loader;
        loader.loadBase(basePath);
        loader.loadBase(base2Path); // same name: the first stays
        // A base that fails to parse is not kept, not even in part, so looking it up gives null.
        EXPECT_THROW(loader.loadBase(brokenBase), PresetDescriptionError);
        EXPECT_EQ(loader.base("broken"), nullptr);
        ASSERT_NE(loader.base("system-base"), nullptr);
        EXPECT_NE(loader.base("system-base")->itemProperties("gain"), nullptr);
        EXPECT_EQ(loader.base("system-base")->itemProperties("other"), nullptr);
        loader.load(ampPath, &amp);
        // The same pointer on both sides shows that inherited item types are shared with the base
        // and not copied.
        EXPECT_EQ(amp.itemProperties("gain"), loader.base("system-base")->itemProperties("gain"));
        EXPECT_EQ(amp.rootItem(), "configuration");
        EXPECT_FALSE(amp.hasRoutingMatrix());

        const QString missing = dir.filePath("missing.zox");
        // A file that cannot be opened is reported under its path, since no configuration name has
        // been read yet. amp keeps its earlier content, which is checked below.
        try {
            loader.load(missing, &amp);
            FAIL();
        } catch (const PresetDescriptionError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "PresetDescriptionError in " + missing + ": Could not open");
        }
    }
    // The shared item types outlive the loader and its bases.
    ASSERT_NE(amp.itemProperties("gain"), nullptr);
    EXPECT_EQ(amp.itemProperties("gain")->xmlTag(), "gain");
    EXPECT_EQ(amp.itemProperties("configuration")->childRule("device").maxElements, 1);
}
