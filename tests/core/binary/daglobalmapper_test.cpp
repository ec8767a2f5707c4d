// DA global presets to images and back: layout, round trips, routing and presence bits, amplifiers,
// references of inputs beyond the outputs, refusals and damaged images.

#include "core/binary/daglobal/presetbinaryfilemapper.h"
#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"
#include "tests/core/preset/pybytes.h"

#include <QColor>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::loggedBy;
using OstTest::put32;
using OstTest::pyBytes;
using OstTest::set;
using OstTest::sortedXml;
using OstTest::u16;
using OstTest::u32;
using OstTest::u8;

namespace {

constexpr int kGlobal = 4001;

// Sets all three texts of an input's speaker preset reference. Empty strings clear it, which the
// tests use to describe an input whose reference is not stored.
void setRef(TreeItem *input, const QString &line, const QString &component, const QString &preset)
{
    TreeItem *ref = input->child("speaker-preset-ref");
    set(ref, "product-line-id", line);
    set(ref, "speaker-component-id", component);
    set(ref, "preset-id", preset);
}

// Returns the new node so that a caller can clone it. The type is set through its binary value,
// not its text.
TreeItem *addGlobalEq(TreeItem *input, double frequency)
{
    TreeItem *eq = input->addChild("eq");
    set(eq, "frequency", frequency);
    set(eq, "gain", -1.5);
    set(eq, "quality", 2.0);
    eq->child("eqtype")->setBinaryValue(1);
    set(eq, "active", true);
    return eq;
}

// Three inputs and two outputs routed to inputs 0 and 2.
std::unique_ptr<DPreset> editedGlobal()
{
    auto p = binaryTestRepo().preset(kGlobal);
    TreeItem *d = p->deviceItem();
    set(d, "name", QStringLiteral("Global"));
    set(d, "fallback-to-analog", true);
    set(d, "analog-gain", -4.0);
    // The children are created before the loop fills them. With three inputs and two outputs, one
    // input lies beyond the output count and one description slot stays unused, and later tests
    // depend on both.
    p->setChildCount(TIAddr{"device"}, "input", 3);
    p->setChildCount(TIAddr{"device"}, "output", 2);
    for (int i = 0; i < 3; ++i) {
        TreeItem *in = d->child("input", i);
        set(in, "name", QStringLiteral("In %1").arg(i));
        setRef(in, QStringLiteral("PL%1").arg(i), QStringLiteral("SC%1").arg(i),
               QStringLiteral("P%1").arg(i));
    }
    // Input 1 carries the settings that become flag bits, and no output refers to it. Its flags
    // therefore show its own settings without the routed bit.
    TreeItem *in1 = d->child("input", 1);
    set(in1, "colour", QColor(0x12, 0x34, 0x56));
    set(in1, "solo", true);
    set(in1, "bypass-eq", true);
    set(in1, "phase-inversion", true);
    set(in1, "delay192", 960);
    addGlobalEq(in1, 100.0);
    addGlobalEq(in1, 1000.0);
    set(d->child("output", 0), "input-ref", 0);
    set(d->child("output", 1), "input-ref", 2);
    set(d->child("output", 1), "mute", true);
    set(d->child("output", 1), "amp-channel", 3);
    return p;
}

QByteArray exportGlobal(const DPreset &p)
{
    return binaryTestRepo().mapper(kGlobal)->exportImage(p);
}

// The mapper lives only for this call; the caller owns the preset it returns.
std::unique_ptr<DPreset> importGlobal(const QByteArray &image)
{
    return std::unique_ptr<DPreset>(binaryTestRepo().mapper(kGlobal)->importImage(image));
}

} // namespace

// The blocks follow one another without gaps, so each offset is the previous one plus count times
// record size.
TEST(DAGlobalLayout, BlockPositions)
{
    // The built-in description: 4 inputs, 4 amplifiers, 24 EQs per input.
    const DAGlobalBin::AddressSchemer s(*binaryTestRepo().description(kGlobal), 4, 4);
    // Inputs take 4 * 36 bytes (100 to 244), outputs 4 * 20 (to 324), amplifiers 4 * 36 (to 468)
    // and references 4 * 52 (to 676). An input has 24 * 12 = 288 bytes of biquads, so the names
    // start at 676 + 4 * 288 = 1828. Names take 24 bytes each; the first belongs to the device, so
    // input 0 has its name at 1852, and five names end at 1948.
    const std::pair<quint32, quint32> rows[] = {
        {s.deviceBlockOffset(), 60},   {s.inputsOffset(), 100},
        {s.outputsOffset(), 244},      {s.ampsOffset(), 324},
        {s.referencesOffset(), 468},   {s.inputEqOffset(0), 676},
        {s.inputEqOffset(1), 964},     {s.namesOffset(), 1828},
        {s.nameEntryOffset(0), 1852},  {s.size, 1948},
        {s.checksummedLength(), 1948},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
}

// Shows that the layout follows the limits of the description and not fixed numbers.
TEST(DAGlobalLayout, WorkedExampleOfASmallerDescription)
{
    // 2 inputs, 2 amplifiers, 10 EQs per input.
    QTemporaryDir dir;
    QFile source(OstTest::zoxPath("dsp_amp_global.zox"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    // The limits are lowered in the text of the built-in file. If a pattern no longer matched, the
    // limit would stay as it was and the offsets below would fail.
    text.replace("<xml-tag>input</xml-tag><min-elements>0</min-elements><max-elements>4</max-elements>",
                 "<xml-tag>input</xml-tag><min-elements>0</min-elements><max-elements>2</max-elements>");
    text.replace("<xml-tag>amp</xml-tag><min-elements>0</min-elements><max-elements>4</max-elements>",
                 "<xml-tag>amp</xml-tag><min-elements>0</min-elements><max-elements>2</max-elements>");
    text.replace("<xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>24</max-elements>",
                 "<xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>10</max-elements>");
    QFile small(dir.filePath("small.zox"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(text);
    // Closing writes out buffered data, so the loader reads the complete file.
    small.close();
    DescriptionLoader loader;
    loader.loadBase(OstTest::zoxPath("system_base.zox"));
    PresetDescription description(binaryTestRepo().hwParams());
    loader.load(small.fileName(), &description);

    DAGlobalBin::PresetBinaryFileMapper mapper(&description);
    DPreset preset(&description);
    preset.setPresetTypeId(kGlobal);
    // Four outputs on two inputs tell apart which count a block depends on: the reference records
    // follow the number of outputs, not that of the inputs.
    preset.setChildCount(TIAddr{"device"}, "output", 4);
    const auto scheme = mapper.makeAddressScheme(preset);
    const auto &s = static_cast<const DAGlobalBin::AddressSchemer &>(*scheme);
    // Traced from 100: 2 inputs of 36 give 172, 4 outputs of 20 give 252, 2 amplifiers of 36 give
    // 324, 4 references of 52 give 532, 2 inputs with 10 * 12 bytes of biquads give 772, and 3
    // names of 24 give 844.
    EXPECT_EQ(s.outputsOffset(), 172u);
    EXPECT_EQ(s.ampsOffset(), 252u);
    EXPECT_EQ(s.referencesOffset(), 324u);
    EXPECT_EQ(s.inputEqOffset(0), 532u);
    EXPECT_EQ(s.namesOffset(), 772u);
    EXPECT_EQ(s.size, 844u);
    const QByteArray image = mapper.exportImage(preset);
    ASSERT_EQ(image.size(), 844);
    // The checksum at byte 44 is taken from the image itself, so this compares the other header
    // fields; the checksum has its own check below. The 784 is the size without the 60-byte
    // header, 844 - 60.
    EXPECT_EQ(
        image.left(60).toHex(),
        pyBytes(QStringLiteral("struct.pack('<IIII III I 12x H x B H H 8B', 0, 784, 0, 0, 772, 0, 60, 4001, "
                               "%1, 0, 0, 0x8000, 10, 0, 0, 0, 2, 4, 1, 0)")
                    .arg(u16(image, 44)))
            .toHex());
    // The device block begins with pointers to its name, the inputs, the outputs and the
    // amplifiers. Record 1 of the inputs, at 100 + 36 = 136, points in the same way to 772 + 2 *
    // 24 = 820, 324 + 52 = 376 and 532 + 120 = 652.
    EXPECT_EQ(image.mid(60, 16).toHex(), pyBytes("struct.pack('<4I', 772, 100, 172, 252)").toHex());
    // Input record 1: its name entry, reference and biquads.
    EXPECT_EQ(image.mid(136, 12).toHex(), pyBytes("struct.pack('<3I', 820, 376, 652)").toHex());
    // The amplifier count is written as 0 although the image has room for two amplifier records.
    EXPECT_EQ(u8(image, 60 + 37), 0);
    // The CRC covers the whole image.
    QByteArray zeroed = image;
    // The checksum is computed with its own two bytes set to zero, so they must be cleared before
    // it is recalculated.
    zeroed[44] = zeroed[45] = 0;
    EXPECT_EQ(
        QString::number(u16(image, 44), 16).rightJustified(4, '0').toLatin1(),
        pyBytes(QStringLiteral(
                    "format(__import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF), '04x').encode()")
                    .arg(QString::fromLatin1(zeroed.toHex()))));
}

// The expected tree is the original minus what an image does not bring back, so the test also
// fixes which losses are accepted.
TEST(DAGlobalMapper, RoundTripsKeepThePreset)
{
    for (bool edited : {false, true}) {
        std::unique_ptr<DPreset> p = edited ? editedGlobal() : binaryTestRepo().preset(kGlobal);
        if (edited) {
            // Amplifiers are written, but the exported count is 0: they do not come back.
            TreeItem *amp = p->deviceItem()->addChild("amp");
            set(amp, "amp-id", QStringLiteral("AMP-1"));
        }
        const QByteArray first = exportGlobal(*p);
        const std::unique_ptr<DPreset> back = importGlobal(first);
        // Done after the export, so the amplifier was in the image and its absence from the
        // imported preset comes from the count of 0.
        p->deviceItem()->removeChildren("amp");
        // Inputs from the output count on have no reference record.
        const QList<TreeItem *> inputs = p->deviceItem()->children("input");
        // Reference records exist per output. With 2 outputs and 3 inputs, only input 2 has its
        // reference cleared here.
        for (int i = p->deviceItem()->childCount("output"); i < inputs.size(); ++i)
            setRef(inputs.at(i), QString(), QString(), QString());
        EXPECT_EQ(sortedXml(*back).toStdString(), sortedXml(*p).toStdString()) << "edited " << edited;
        const QByteArray second = exportGlobal(*back);
        // Only the second image is compared, because the first may still hold an amplifier record
        // that the import drops. Once that is gone, another round trip must not change a byte.
        EXPECT_EQ(exportGlobal(*importGlobal(second)), second) << "edited " << edited;
    }
}

TEST(DAGlobalMapper, RecordsOfTheImage)
{
    auto p = editedGlobal();
    // The 40 characters exceed the 32-byte field, so the text is cut to 31 and a 0 byte.
    TreeItem *amp = p->deviceItem()->addChild("amp");
    set(amp, "amp-id", QString(40, 'a'));
    p->deviceItem()->addChild("amp");
    const QByteArray image = exportGlobal(*p);
    const DAGlobalBin::File file(image);
    const DAGlobalBin::DeviceBlock d = file.deviceBlock();
    // Present, routed (outputs name inputs 0 and 2), the input's own flags.
    const quint16 flags[] = {0x0041, 0x0035, 0x0041, 0x0000};
    // 0x01 marks a present input and 0x40 a routed one, giving 0x41 for inputs 0 and 2. Input 1
    // has 0x35: the present bit plus 0x04, 0x10 and 0x20 for its solo, bypass and phase settings.
    // Record 3 has no input and stays 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.input(i).at<quint16>(DAGlobalBin::tInput::Flags), flags[i]) << i;
    // The unused record keeps its pointers.
    EXPECT_EQ(d.input(3).pointerAt(DAGlobalBin::tInput::EqPointer),
              100u + 4 * 36 + 2 * 20 + 4 * 36 + 2 * 52 + 3 * 288);
    // The colour is stored with full opacity in the top byte, above red 0x12, green 0x34 and blue
    // 0x56.
    EXPECT_EQ(d.input(1).at<quint32>(DAGlobalBin::tInput::Colour), 0xFF123456u);
    EXPECT_EQ(d.input(1).at<quint32>(DAGlobalBin::tInput::Delay192), 960u);
    EXPECT_EQ(d.input(1).name(), "In 1");
    EXPECT_EQ(d.output(1).at<quint16>(DAGlobalBin::tOutput::Flags), 0x0001);
    EXPECT_EQ(d.output(1).at<quint8>(DAGlobalBin::tOutput::InputRef), 2);
    EXPECT_EQ(d.output(1).at<quint8>(DAGlobalBin::tOutput::AmpChannel), 3);
    // The preset id takes bytes 32 to 47 of the reference record. Input 1 has such a record
    // because its index is below the output count of 2.
    EXPECT_EQ(d.input(1).reference().text(32, 16), "P1");
    EXPECT_EQ(d.amp(0).text(0, 32), QString(31, 'a'));
    EXPECT_EQ(d.amp(1).text(0, 32), QString());
    // Both amplifier records are filled, yet the count stays 0, so an import does not look at
    // them.
    EXPECT_EQ(d.at<quint8>(DAGlobalBin::tDevice::AmpCount), 0);
    EXPECT_EQ(d.at<quint16>(DAGlobalBin::tDevice::Flags), 0x0001);

    // With the count set, the 31 characters come back and the empty id is skipped.
    QByteArray counted = image;
    // The amplifier count is byte 37 of the device block, which starts at 60.
    counted[60 + 37] = 2;
    const auto back = importGlobal(counted);
    ASSERT_EQ(back->childCount(TIAddr{"device"}, "amp"), 1);
    EXPECT_EQ(back->value(TIAddr{"device", "amp", "amp-id"}).toString(), QString(31, 'a'));

    // A record without the present bit between present ones: the inputs after it move up.
    QByteArray gap = image;
    // The flags lie at byte 30 of an input record. This clears the present bit of record 1, at 100
    // + 36, and leaves its other bits alone.
    gap[100 + 36 + 30] = char(gap[100 + 36 + 30] & 0xFE);
    const auto moved = importGlobal(gap);
    ASSERT_EQ(moved->childCount(TIAddr{"device"}, "input"), 2);
    EXPECT_EQ(moved->value(TIAddr{"device", "input", 1, "name"}).toString(), "In 2");
}

// With 2 outputs the references start at 100 + 4 * 36 + 2 * 20 + 4 * 36 = 428 and end at 428 + 2 *
// 52 = 532, where the biquads of input 0 begin. A third reference would overwrite them.
TEST(DAGlobalMapper, InputsBeyondTheOutputsKeepTheirBiquads)
{
    // Four inputs, two outputs: the reference records of inputs 2 and 3 would lie on input 0's biquads.
    auto p = editedGlobal();
    p->setChildCount(TIAddr{"device"}, "input", 4);
    TreeItem *d = p->deviceItem();
    setRef(d->child("input", 3), "PL3", "SC3", "P3");
    // All 24 biquads of input 0 are used, so a reference written past its block would damage a
    // real EQ and show up after the import.
    for (int i = 0; i < 24; ++i)
        addGlobalEq(d->child("input", 0), 50.0 + 10 * i);
    QStringList log;
    QByteArray image;
    log = loggedBy([&] { image = exportGlobal(*p); });
    // Inputs 2 and 3 each leave one log line about the reference that is not stored.
    EXPECT_EQ(log.filter("speaker-preset reference").size(), 2) << log.join('\n').toStdString();
    for (int i : {2, 3})
        setRef(d->child("input", i), QString(), QString(), QString());
    // Clearing both references gives the same image, so they had no influence on any byte.
    EXPECT_EQ(exportGlobal(*p), image);
    const auto back = importGlobal(image);
    EXPECT_EQ(back->childCount(TIAddr{"device", "input", 0}, "eq"), 24);
    EXPECT_EQ(back->value(TIAddr{"device", "input", 1, "speaker-preset-ref", "preset-id"}).toString(), "P1");
    EXPECT_EQ(back->value(TIAddr{"device", "input", 3, "speaker-preset-ref", "preset-id"}).toString(), "");
}

// Each limit is tried at its maximum, which must pass, and one above, which must be refused with
// the path of the first node that does not fit. Indices start at 0, so the fifth input is
// input[4].
TEST(DAGlobalMapper, RefusesWhatTheImageCannotHold)
{
    struct Case
    {
        const char *name;
        std::function<void(DPreset &)> edit;
        const char *message;
    };
    // Adds n children: one through addChild and the others as clones appended to the parent. This
    // builds trees larger than the description allows, so that the export is what refuses them.
    // The cases hold this lambda by reference, so it must stay alive while they run.
    auto clone = [](TreeItem *parent, const char *tag, int n) {
        TreeItem *first = parent->addChild(tag);
        for (int i = 1; i < n; ++i)
            parent->appendChild(first->clone());
    };
    const Case cases[] = {
        {"5 inputs", [&](DPreset &p) { clone(p.deviceItem(), "input", 5); },
         "/device[0]/input[4] does not fit the 4 input records"},
        {"4 inputs", [&](DPreset &p) { clone(p.deviceItem(), "input", 4); }, ""},
        {"5 amplifiers", [&](DPreset &p) { clone(p.deviceItem(), "amp", 5); },
         "/device[0]/amp[4] does not fit the 4 amplifier records"},
        {"4 amplifiers", [&](DPreset &p) { clone(p.deviceItem(), "amp", 4); }, ""},
        {"25 EQs",
         [&](DPreset &p) {
             TreeItem *in = p.deviceItem()->addChild("input");
             TreeItem *eq = addGlobalEq(in, 100.0);
             for (int i = 1; i < 25; ++i)
                 in->appendChild(eq->clone());
         },
         "/device[0]/input[0]/eq[24] does not fit the 24 biquads of an input"},
        {"24 EQs",
         [&](DPreset &p) {
             TreeItem *in = p.deviceItem()->addChild("input");
             for (int i = 0; i < 24; ++i)
                 addGlobalEq(in, 100.0 + i);
         },
         ""},
    };
    // Each case starts from a new preset, so the nodes of one do not count towards the limit of
    // the next.
    for (const Case &c : cases) {
        auto p = binaryTestRepo().preset(kGlobal);
        c.edit(*p);
        EXPECT_EQ(failureOf([&] { exportGlobal(*p); }).toStdString(), c.message) << c.name;
    }
}

// Damage is done through the image's own pointers where possible, so a case hits the intended
// record even if the layout moves.
TEST(DAGlobalMapper, DamagedImagesFailWithTheirReason)
{
    auto p = editedGlobal();
    set(p->deviceItem()->addChild("amp"), "amp-id", QStringLiteral("AMP"));
    const QByteArray good = exportGlobal(*p);
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *message;
    };
    // Device block fields used here are the inputs pointer at 60 + 4, the amplifiers pointer at 60
    // + 12 and the amplifier count at 60 + 37. The first input record, at 100, starts with its
    // name pointer, followed by its reference pointer. Input and amplifier records have 36 bytes,
    // so a pointer to size - 35 leaves the record one byte short. A count of 4 passes because
    // unused amplifier records have an empty id and are skipped.
    const Case cases[] = {
        {"59 bytes", [](QByteArray &b) { b.truncate(59); }, "Filesize too small (59, expected >60)"},
        {"4 amplifiers", [](QByteArray &b) { b[60 + 37] = 4; }, ""},
        {"5 amplifiers", [](QByteArray &b) { b[60 + 37] = 5; }, "Amplifier count 5 exceeds 4"},
        {"amplifier id without 0 byte",
         [](QByteArray &b) {
             // Amplifier records are read only up to the count, which is exported as 0. Without
             // this line the damaged id would go unnoticed.
             b[60 + 37] = 1;
             b.replace(int(u32(b, 60 + 12)), 32, QByteArray(32, 'a'));
         },
         "Name misses 0 termination"},
        {"reference text without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 100 + 4)) + 16, 16, QByteArray(16, 'r')); },
         "Name misses 0 termination"},
        {"input name without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 100)), 24, QByteArray(24, 'n')); },
         "Name misses 0 termination"},
        {"inputs past the end", [](QByteArray &b) { put32(b, 60 + 4, quint32(b.size() - 35)); },
         "pointer<tInput> out of bounds"},
        {"amplifiers past the end",
         [](QByteArray &b) {
             // As above, a count of 1 is needed for the import to follow the amplifiers pointer at
             // all.
             b[60 + 37] = 1;
             put32(b, 60 + 12, quint32(b.size() - 35));
         },
         "pointer<tAmp> out of bounds"},
        {"5 outputs", [](QByteArray &b) { b[57] = 5; }, "Failed to build tree."},
    };
    for (const Case &c : cases) {
        // Each case damages its own copy, so the good image stays intact for the next one.
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_EQ(failureOf([&] { importGlobal(bytes); }).toStdString(), c.message) << c.name;
    }
}

// An index of -1 in the address stands for every child with that tag, and the values come in child
// order. Text that is not a number counts as 0, so three names give three zeros, while a tag
// without children gives an empty list.
TEST(DAGlobalMapper, ChildValueIntsInThePresetsOrder)
{
    auto p = editedGlobal();
    EXPECT_EQ(childValueInts(*p, TIAddr{"device", "output", -1, "input-ref"}), (QVector<int>{0, 2}));
    EXPECT_EQ(childValueInts(*p, TIAddr{"device", "input", -1, "name"}), (QVector<int>{0, 0, 0}));
    EXPECT_EQ(childValueInts(*p, TIAddr{"device", "amp", -1, "op-mode"}), QVector<int>());
}
