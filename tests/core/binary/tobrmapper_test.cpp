// Tobr presets to images and back: layout, round trips, coefficient storage, format versions, refusals and
// damaged images.

#include "core/binary/tobr/presetbinaryfilemapper.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "core/preset/wordscrambler.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::put16;
using OstTest::put32;
using OstTest::pyBytes;
using OstTest::set;
using OstTest::setEnum;
using OstTest::sortedXml;
using OstTest::u16;
using OstTest::u32;
using OstTest::u8;

namespace {

// The preset type id, which selects both the empty preset and the mapper throughout these tests.
constexpr int kTobr = 252;

// Adds an active EQ of type 3, which the image stores with the flags 0xD300. The parent owns the
// returned item.
TreeItem *addTobrEq(TreeItem *parent, double frequency)
{
    TreeItem *eq = parent->addChild("eq");
    set(eq, "frequency", frequency);
    set(eq, "gain", -2.5);
    set(eq, "quality", 1.5);
    eq->child("eqtype")->setBinaryValue(3);
    set(eq, "active", true);
    return eq;
}

// Order and active flag decide how the filter shows up in the image: it takes half its order in
// biquads, rounded up, and an inactive filter keeps its places but leaves them zero.
TreeItem *addTobrFilter(TreeItem *output, double frequency, int order, bool active)
{
    TreeItem *f = output->addChild("filter");
    set(f, "frequency", frequency);
    set(f, "order", QString::number(order));
    set(f, "active", active);
    return f;
}

// A preset with content in most kinds of record. Output 0 keeps its defaults, output 1 carries the
// bulk of the edits and output 2 has one peak limiter EQ, so empty and filled lists stand side by
// side. Later tests rely on the exact values, such as the 12 characters of the blob and the 300
// coefficients of output 1.
std::unique_ptr<DPreset> editedTobr()
{
    auto p = binaryTestRepo().preset(kTobr);
    TreeItem *d = p->deviceItem();
    p->setChildCount(TIAddr{"device"}, "output", 3);
    set(d, "name", QStringLiteral("Tobr édité"));
    set(d, "beam-blob", QStringLiteral("beam:0.5;1.5"));
    set(d, "filterset-id", QStringLiteral("fs-42"));
    set(d, "analog-gain", -6.5);
    set(d, "fallback-to-aes", true);
    d->child("samplerate")->setBinaryValue(2);
    TreeItem *component = BinaryMapperBase::componentItem(d);
    // More than one model id is needed here, because with a single one the writer stores component
    // index 0 instead of the 2 set below.
    component->setChildCount("model-id", 3);
    for (int i = 0; i < 3; ++i)
        set(component, "model-id", 100 + i, i);
    set(component, "component-idx", 2);
    set(component, "vendor-id", 7);
    set(component, "device-type-id", 4097);
    TreeItem *in = d->child("input");
    set(in, "gain", -3.0);
    set(in, "mute", true);
    set(in, "fir", QVariant::fromValue(FloatVector{1.0f, 2.0f, 3.0f}));
    set(in->child("eq", 2), "frequency", 250.0);
    set(in->child("eq", 2), "active", true);
    TreeItem *o1 = d->child("output", 1);
    set(o1, "delay", 12.0);
    set(o1, "phase-inversion", true);
    set(o1, "ignoredbypowerlimiter", true);
    set(o1, "fir", QVariant::fromValue(FloatVector(300, 0.125f)));
    // The EQs come first among the biquads of the output and the filters after them: two EQs, two
    // sections for order 4, then two places for the inactive order 3.
    addTobrEq(o1, 100.0);
    addTobrEq(o1, 2000.0);
    addTobrFilter(o1, 800.0, 4, true);
    addTobrFilter(o1, 120.0, 3, false);
    // Three EQs on the second RMS limiter let the tests tell a list read by its count from one
    // read as a single EQ, whose frequency would be the 60 of the first.
    TreeItem *rms = o1->child("band-rmslimiter", 1);
    addTobrEq(rms, 60.0);
    addTobrEq(rms, 70.0);
    addTobrEq(rms, 80.0);
    set(rms, "active", true);
    TreeItem *peak = d->child("output", 2)->child("band-peaklimiter", 0);
    addTobrEq(peak, 5000.0);
    set(peak, "active", true);
    return p;
}

QByteArray exportTobr(const DPreset &p)
{
    return binaryTestRepo().mapper(kTobr)->exportImage(p);
}

std::unique_ptr<DPreset> importTobr(const QByteArray &image)
{
    // The mapper hands over a new preset, and the pointer takes ownership of it.
    return std::unique_ptr<DPreset>(binaryTestRepo().mapper(kTobr)->importImage(image));
}

// Of the bytes with the CRC field itself 0, as the writer computes it.
QString crcHqx(QByteArray bytes, bool header = false)
{
    // The array is passed by value, so clearing bytes 44 and 45, where the header keeps its
    // checksum, does not touch the image of the caller.
    if (header)
        bytes[44] = bytes[45] = 0;
    // Python computes the checksum, so the expected value does not depend on the code under test.
    // It comes back as four hexadecimal digits, which is why callers pad their number to four
    // places.
    return QString::fromLatin1(pyBytes(
        QStringLiteral("format(__import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF), '04x').encode()")
            .arg(QString::fromLatin1(bytes.toHex()))));
}

} // namespace

TEST(TobrLayout, WorkedExample)
{
    const PresetDescription &d = *binaryTestRepo().description(kTobr);
    // Two outputs with 200 and 300 coefficients, an input with 100, a blob of 11 bytes including
    // its 0, and four EQs in each of the four peak and the four RMS slots.
    const TobrBin::AddressSchemer s(d, 2, {200, 300}, 100, 11, {4, 4, 4, 4}, {4, 4, 4, 4});
    // The blocks follow one another. Eight input biquads of 12 bytes take 264 to 360, two outputs
    // with 16 biquads each take 360 to 744, and four peak limiter records of 12 bytes take 824 to
    // 872. The blob runs from 1432 to 1443 and is padded to 1444, where the coefficients start:
    // 100 floats of the input, output 0 at 1444 + 400 = 1844 and output 1 at 1844 + 800 = 2644.
    // The checksummed length ends where the coefficients begin.
    const std::pair<quint32, quint32> rows[] = {
        {s.deviceBlockOffset(), 60},
        {s.inputsOffset(), 116},
        {s.outputsOffset(), 152},
        {s.powerLimiterOffset(), 256},
        {s.hardwareOutputOffset(), 264},
        {s.inputEqOffset(0), 264},
        {s.outputEqOffset(0), 360},
        {s.outputFilterOffset(0), 744},
        {s.outputPeakOffset(0), 824},
        {s.outputRmsOffset(0), 872},
        {s.peakSlotEqOffset(0), 920},
        {s.rmsSlotEqOffset(0), 1112},
        {s.componentRecordOffset(), 1304},
        {s.namesOffset(), 1376},
        {s.filtersetIdOffset(), 1400},
        {s.beamBlobOffset(), 1432},
        {s.firOffset(), 1444},
        {s.size, 4244},
        {s.outputFirOffset(0), 1844},
        {s.outputFirOffset(1), 2644},
        {s.firTotal(), 600},
        {s.checksummedLength(), 1444},
        {s.limiterCount(), 4},
        {s.outputEqCount(), 16},
        {s.inputCount(), 1},
        {s.inputEqCount(), 8},
        {s.outputPeakOffset(1), 848},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;

    // Slot 1 + 1 * 2 = 3 of peakEq 3, 1, 2, 5 starts after 6 biquads and has 5.
    const TobrBin::AddressSchemer slotted(d, 2, {0, 0}, 0, 0, {3, 1, 2, 5}, {1, 1, 1, 1});
    // The slots before it hold 3 + 1 + 2 = 6 biquads of 12 bytes, so the EQs of slot 3 start 72
    // bytes into the block. Slots are numbered by output first, with two for each output.
    EXPECT_EQ(slotted.peakSlotEqOffset(3), slotted.peakSlotEqOffset(0) + 12 * 6);
    EXPECT_EQ(slotted.peakSlotEqCount(3), 5);
    // No blob and no coefficients: the coefficient block is empty and follows the filterset id.
    EXPECT_EQ(slotted.firOffset(), slotted.filtersetIdOffset() + 32);
    // With nothing to store, the offsets of the block and of the channels in it all equal the
    // image size; they mark a place and must not be read from.
    EXPECT_EQ(slotted.firOffset(), slotted.size);
    EXPECT_EQ(slotted.outputFirOffset(1), slotted.size);
}

TEST(TobrLayout, ImageMatchesPythonStruct)
{
    auto p = binaryTestRepo().preset(kTobr);
    // The counts and lengths repeat those of the worked example, so its offsets are the ones to
    // expect in this image.
    p->setChildCount(TIAddr{"device"}, "output", 2);
    TreeItem *d = p->deviceItem();
    set(d, "beam-blob", QStringLiteral("0123456789"));
    set(d->child("input"), "fir", QVariant::fromValue(FloatVector(100, 0.5f)));
    set(d->child("output", 0), "fir", QVariant::fromValue(FloatVector(200, 0.25f)));
    set(d->child("output", 1), "fir", QVariant::fromValue(FloatVector(300, -0.25f)));
    // Fills both limiter kinds on both outputs, which gives the 16 peak and 16 RMS biquads the
    // layout was computed for.
    for (TreeItem *o : d->children("output"))
        for (const char *tag : {"band-peaklimiter", "band-rmslimiter"})
            for (TreeItem *l : o->children(tag))
                for (int i = 0; i < 4; ++i)
                    addTobrEq(l, 100.0 * (i + 1));
    const QByteArray image = exportTobr(*p);
    // The checks below read at fixed offsets, so a wrong size has to end the test here.
    ASSERT_EQ(image.size(), 4244);
    // Header: payload, version 5, names, device block, type, crc, flags, counts.
    const QByteArray header =
        pyBytes(QStringLiteral(
                    "struct.pack('<IIII III I 12x H x B H H 8B', 0, 4184, 5, 0, 1376, 0, 60, 252, %1, 0, 0, "
                    "0x8000, 8, 16, 0, 4, 1, 2, 1, 0)")
                    .arg(u16(image, 44)));
    // The checksum in the expected header is copied from the image and verified separately further
    // down. The payload length is the image size without the 60 header bytes: 4244 - 60 = 4184.
    // Comparing as hexadecimal text makes a difference readable.
    EXPECT_EQ(image.left(60).toHex(), header.toHex());
    const QByteArray device =
        pyBytes(QStringLiteral("struct.pack('<9I 4x 6H', 1376, 116, 152, 256, 1444, 264, "
                               "1432, 1400, 1304, 11, %1, %2, %3, 600, 0)")
                    .arg(u16(image, 60 + 42))
                    .arg(u16(image, 60 + 44))
                    .arg(u16(image, 60 + 46)));
    // The three words at 42, 44 and 46 of the block are taken from the image itself, so this
    // comparison settles the pointers and counts around them: 11 bytes of blob and 600
    // coefficients.
    EXPECT_EQ(image.mid(60, 52).toHex(), device.toHex());
    // The input record starts with the pointers to its coefficients and to its biquads; its
    // coefficient count is the word at 30.
    EXPECT_EQ(image.mid(116, 8).toHex(), pyBytes("struct.pack('<II', 1444, 264)").toHex());
    EXPECT_EQ(u16(image, 116 + 30), 100);
    // Output 1: coefficients, biquads, filters, band-limiter records.
    EXPECT_EQ(image.mid(152 + 52, 20).toHex(),
              pyBytes("struct.pack('<5I', 2644, 552, 768, 848, 896)").toHex());
    // The record of output 1 lies 52 bytes after that of output 0. Its biquads start at 360 + 16 *
    // 12 = 552, since each output reserves 16 places however many it uses.
    EXPECT_EQ(u16(image, 152 + 52 + 46), 300);
    // Band RMS limiter 1 of output 1 is slot 3: its biquads after 12 of the RMS block.
    EXPECT_EQ(u32(image, 896 + 12), 1112u + 12 * 12);
    // Byte 11 of a band limiter record counts its EQs.
    EXPECT_EQ(u8(image, 896 + 12 + 11), 4);
    // The explicit length of 11 takes the 0 at the end of the literal into the comparison, so the
    // terminator at 1442 is part of what is checked.
    EXPECT_EQ(image.mid(1432, 11), QByteArray("0123456789", 11));
    EXPECT_EQ(u8(image, 1442), 0);
    // The header checksum covers the image up to the first coefficient; the coefficients are left
    // to the checksums of their channels.
    EXPECT_EQ(QString::number(u16(image, 44), 16).rightJustified(4, '0'), crcHqx(image.left(1444), true));
    // Each channel's CRC covers its stored, scrambled words.
    EXPECT_EQ(QString::number(u16(image, 152 + 52 + 32), 16).rightJustified(4, '0'),
              crcHqx(image.mid(2644, 1200)));
}

TEST(TobrMapper, RoundTripsKeepThePreset)
{
    // The untouched preset covers empty lists and defaults, the edited one filled records.
    for (bool edited : {false, true}) {
        std::unique_ptr<DPreset> p = edited ? editedTobr() : binaryTestRepo().preset(kTobr);
        const QByteArray first = exportTobr(*p);
        const std::unique_ptr<DPreset> back = importTobr(first);
        // A single model id is written without its component index.
        TreeItem *component = BinaryMapperBase::componentItem(p->deviceItem());
        // The expected preset is adjusted after the export: with fewer than two model ids the
        // image holds index 0, whatever the item said.
        if (component->childCount("model-id") < 2)
            set(component, "component-idx", 0);
        // The importer may build the children in another order than the preset had, so both sides
        // are sorted by their family rules before comparing.
        EXPECT_EQ(sortedXml(*back).toStdString(), sortedXml(*p).toStdString()) << "edited " << edited;
        EXPECT_EQ(back->presetTypeId(), kTobr);
        const QByteArray second = exportTobr(*back);
        // Compared are the second and the third image, both made from imported presets: once a
        // preset has come out of an image, writing and reading it again must not change a byte.
        EXPECT_EQ(exportTobr(*importTobr(second)), second) << "edited " << edited;
    }
}

TEST(TobrMapper, RecordsOfTheImage)
{
    const QByteArray image = exportTobr(*editedTobr());
    const TobrBin::File file(image);
    const TobrBin::DeviceBlock d = file.deviceBlock();
    EXPECT_EQ(u32(image, 8), 5u);
    // 0x8000 in the header flags marks the image valid. The bit for calculated biquads, 0x4000,
    // stays clear.
    EXPECT_EQ(u16(image, 50), 0x8000);
    EXPECT_EQ(d.at<quint16>(TobrBin::tDevice::Status), 0x0002);
    EXPECT_EQ(d.at<quint8>(TobrBin::tDevice::SampleRate), 2);
    // Coefficients 1, 2, 3 stored scrambled, with the CRC of the twelve stored bytes.
    const TobrBin::InputBlock in = d.input();
    // The bit patterns of the floats 1, 2 and 3. They are scrambled as one list, as the writer
    // does per channel, before the words are compared.
    QVector<quint32> words{0x3F800000u, 0x40000000u, 0x40400000u};
    scrambleWords(words);
    const int firAt = int(in.pointerAt(TobrBin::tInput::FirPointer));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(u32(image, firAt + 4 * i), words[i]) << i;
    // The checksum is taken over the scrambled bytes as they lie in the image, so a reader can
    // verify them before unscrambling.
    EXPECT_EQ(in.at<quint16>(TobrBin::tInput::FirCrc), crc16Ccitt(image.constData() + firAt, 12));
    // The mute bit, set because the input was muted.
    EXPECT_EQ(in.at<quint16>(TobrBin::tInput::Status), 0x0001);
    // Empty lists leave the CRC 0.
    EXPECT_EQ(d.output(0).at<quint16>(TobrBin::tOutput::FirCrc), 0);
    // Output 1: two EQs, the order-4 filter's two sections, nothing of the inactive order-3 filter.
    const TobrBin::OutputBlock o1 = d.output(1);
    // Phase inversion and the exemption from the power limiter give one bit each, and the mute bit
    // 0x0001 stays clear.
    EXPECT_EQ(o1.at<quint16>(TobrBin::tOutput::Status), 0x0006);
    // A filter section has the valid and active bits but not the EQ mark 0x4000, hence 0x9000
    // against 0xD000. The fifth record belongs to the inactive filter and stays zero.
    const quint16 flags[] = {0xD300, 0xD300, 0x9000, 0x9000, 0x0000};
    // The mask drops the EQ type, which is checked for the first biquad on the next line after the
    // loop.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(o1.biquadAt(TobrBin::tOutput::EqPointer, i).flags() & 0xF000, flags[i] & 0xF000) << i;
    EXPECT_EQ(o1.biquadAt(TobrBin::tOutput::EqPointer, 0).flags(), 0xD300);
    // The section of the active filter is written with real values and not just with its flags.
    EXPECT_NE(o1.biquadAt(TobrBin::tOutput::EqPointer, 2).frequency(), 0);
    EXPECT_EQ(o1.rmsLimiter(1).at<quint8>(TobrBin::tBandRmslimiter::EqCount), 3);
    EXPECT_EQ(o1.rmsLimiter(1).at<quint8>(TobrBin::tBandRmslimiter::Status), 1);
    const ComponentSpecMiniBlock component = d.componentRecord();
    EXPECT_EQ(component.at<quint8>(tComponentSpecMini::ModelIdCount), 3);
    // Model ids are 16 bits wide, so the third one, 102, lies 4 bytes after the first.
    EXPECT_EQ(component.at<quint16>(tComponentSpecMini::ModelIds + 4), 102);
    EXPECT_EQ(component.at<quint8>(tComponentSpecMini::ComponentIdx), 2);
    EXPECT_EQ(component.at<quint16>(tComponentSpecMini::DeviceTypeId), 4097);
    EXPECT_EQ(d.filtersetId(), "fs-42");
}

TEST(TobrMapper, EdgeCasesOfTheWriter)
{
    const auto mapper = binaryTestRepo().mapper(kTobr);
    // A blob of 4095 characters fills 4096 bytes; one of 4096 is left out and reads back empty.
    for (int chars : {4095, 4096}) {
        auto p = binaryTestRepo().preset(kTobr);
        set(p->deviceItem(), "beam-blob", QString(chars, 'x'));
        const QByteArray image = mapper->exportImage(*p);
        // The stored length counts the closing 0, so 4095 characters give 4096. One character more
        // does not fail the export: length 0 is stored and the text is lost on the way back.
        EXPECT_EQ(u16(image, 60 + 40), chars == 4095 ? 4096 : 0);
        EXPECT_EQ(importTobr(image)->value(TIAddr{"device", "beam-blob"}).toString().size(),
                  chars == 4095 ? 4095 : 0);
    }
    // Input type 16 writes the mute bit and its type only; 26 is refused.
    auto p = editedTobr();
    // Output 1 has a delay, EQs and two status flags set, so the zeros below show that the writer
    // left them out. The mute bit is written although the item itself is not muted.
    p->deviceItem()->child("output", 1)->child("inputtype")->setBinaryValue(16);
    QByteArray image = mapper->exportImage(*p);
    const TobrBin::File offFile(image);
    const TobrBin::OutputBlock off = offFile.deviceBlock().output(1);
    EXPECT_EQ(off.at<quint16>(TobrBin::tOutput::Status), 0x0001);
    EXPECT_EQ(off.at<quint8>(TobrBin::tOutput::InputType), 16);
    EXPECT_EQ(off.at<quint16>(TobrBin::tOutput::Delay), 0);
    EXPECT_EQ(off.biquadAt(TobrBin::tOutput::EqPointer, 0).flags(), 0);
    // One model id: component index 0 whatever the item holds; -1 marks a joined preset.
    p = editedTobr();
    // Fetched again because the assignment above destroyed the previous tree, and pointers into it
    // with it.
    TreeItem *component = BinaryMapperBase::componentItem(p->deviceItem());
    set(component, "component-idx", -1);
    image = mapper->exportImage(*p);
    // Byte 68 of the component record holds the index, so -1 is stored as 0xFF, and the reader has
    // to take it as signed to give -1 and not 255.
    EXPECT_EQ(u8(image, int(u32(image, 60 + 32)) + 68), 0xFF);
    EXPECT_EQ(
        BinaryMapperBase::componentItem(importTobr(image)->deviceItem())->childValue("component-idx").toInt(),
        -1);
    // Dropping to one model id makes the writer ignore the index 5 set next.
    component->setChildCount("model-id", 1);
    set(component, "component-idx", 5);
    image = mapper->exportImage(*p);
    EXPECT_EQ(u8(image, int(u32(image, 60 + 32)) + 68), 0);
}

TEST(TobrMapper, OlderFormatVersions)
{
    // One image in the current layout serves for every version. Just the version field is changed,
    // so the cases show what the reader takes from the same bytes under each number.
    QByteArray image = exportTobr(*editedTobr());
    struct Case
    {
        quint32 version;
        bool filterset;
        bool component;
    };
    // The filterset id is read from version 3 on and the component record from version 5 on. Where
    // they are not read, the imported preset keeps its defaults: an empty id and a single model
    // id.
    const Case cases[] = {{5, true, true}, {4, true, false}, {3, true, false}, {2, false, false}};
    for (const Case &c : cases) {
        QByteArray bytes = image;
        // The header checksum is not renewed after this change, so the test depends on the import
        // accepting an image whose checksum no longer matches.
        put32(bytes, 8, c.version);
        std::unique_ptr<DPreset> back;
        // Stops the test on a failure, since back would be null in the checks that follow.
        ASSERT_EQ(failureOf([&] { back = importTobr(bytes); }).toStdString(), "") << c.version;
        EXPECT_EQ(back->value(TIAddr{"device", "beam-blob"}).toString(), "beam:0.5;1.5") << c.version;
        EXPECT_EQ(back->value(TIAddr{"device", "filterset-id"}).toString(), c.filterset ? "fs-42" : "")
            << c.version;
        EXPECT_EQ(BinaryMapperBase::componentItem(back->deviceItem())->childCount("model-id"),
                  c.component ? 3 : 1)
            << c.version;
        EXPECT_EQ(back->childCount(TIAddr{"device", "output", 1, "band-rmslimiter", 1}, "eq"), 3)
            << c.version;
    }

    // The blob's 0 byte overwritten: its own length fails, the 512 bytes of images before version 4 reach the
    // padding after it.
    image[int(u32(image, 60 + 24)) + 12] = 'y';
    // The text has 12 characters, so the byte overwritten above, 12 after its start, was its
    // terminator. Version 4 searches just the 13 stored bytes and finds no 0. Version 3 reads on
    // into the padding, finds one there and returns the text with the y attached.
    for (quint32 version : {4u, 3u}) {
        put32(image, 8, version);
        std::unique_ptr<DPreset> back;
        EXPECT_EQ(failureOf([&] { back = importTobr(image); }).toStdString(),
                  version == 4 ? "Name misses 0 termination" : "")
            << version;
        // Null for version 4, where the import has thrown.
        if (back) {
            EXPECT_EQ(back->value(TIAddr{"device", "beam-blob"}).toString(), "beam:0.5;1.5y");
        }
    }

    // Versions 0 and 1: every band limiter has one EQ, whatever its count says; one without an EQ fails.
    auto p = editedTobr();
    // Gives every band limiter without an EQ one of its own, because these versions read one from
    // each of them regardless.
    for (TreeItem *o : p->deviceItem()->children("output"))
        for (const char *tag : {"band-peaklimiter", "band-rmslimiter"})
            for (TreeItem *l : o->children(tag))
                if (l->childCount("eq") == 0)
                    addTobrEq(l, 440.0);
    for (quint32 version : {0u, 1u}) {
        QByteArray bytes = exportTobr(*p);
        put32(bytes, 8, version);
        const auto back = importTobr(bytes);
        // The limiter has three EQs in the image, but just the first, at 60, comes back.
        EXPECT_EQ(back->childCount(TIAddr{"device", "output", 1, "band-rmslimiter", 1}, "eq"), 1) << version;
        EXPECT_EQ(
            back->value(TIAddr{"device", "output", 1, "band-rmslimiter", 1, "eq", "frequency"}).toDouble(),
            60.0)
            << version;
        // Here the limiters without an EQ are left as they are, so the reader expects a biquad
        // where none was written and fails on its valid bit.
        QByteArray bare = exportTobr(*editedTobr());
        put32(bare, 8, version);
        EXPECT_EQ(failureOf([&] { importTobr(bare); }).toStdString(), "EQ is not marked valid") << version;
    }
}

TEST(TobrMapper, RefusesWhatTheImageCannotHold)
{
    // An empty message means the export must succeed; such cases sit on the limit itself, next to
    // the case one step beyond it.
    struct Case
    {
        const char *name;
        std::function<void(DPreset &)> edit;
        const char *message;
    };
    // Sets as many zero coefficients as asked on one channel, since just their number matters to
    // the limits.
    auto firOf = [](DPreset &p, const char *channel, int n, int size) {
        set(p.deviceItem()->child(channel, n), "fir", QVariant::fromValue(FloatVector(size)));
    };
    // Each output takes two slots per limiter kind, so 128 outputs use up the 256 slots and 129
    // would need 258. The slots therefore run out well before the 255 outputs that the count
    // allows.
    const Case cases[] = {
        {"256 outputs", [](DPreset &p) { p.setChildCount(TIAddr{"device"}, "output", 256); },
         "/device[0]/output[255] does not fit the 255 outputs of the image"},
        {"129 outputs take 258 band-limiter slots",
         [](DPreset &p) { p.setChildCount(TIAddr{"device"}, "output", 129); },
         "/device[0]/output[128] has band-peaklimiter slots beyond the 256 of the image"},
        {"128 outputs", [](DPreset &p) { p.setChildCount(TIAddr{"device"}, "output", 128); }, ""},
        {"65536 coefficients",
         [&](DPreset &p) {
             // The limit applies to the sum over the channels: 65535 on the input is accepted by
             // itself, and the single coefficient of the output, which the message names, takes it
             // to 65536.
             firOf(p, "input", 0, 65535);
             firOf(p, "output", 0, 1);
         },
         "/device[0]/output[0]/fir[0] takes the coefficients to 65536, more than 65535"},
        {"65535 coefficients",
         [&](DPreset &p) {
             firOf(p, "input", 0, 65534);
             firOf(p, "output", 0, 1);
         },
         ""},
        {"18 biquads on an output",
         [](DPreset &p) {
             // Ten EQs and two filters of order 8 with four biquads each make 18. The inactive
             // filter counts as well, because its places are reserved.
             TreeItem *o = p.deviceItem()->child("output");
             TreeItem *eq = addTobrEq(o, 100.0);
             for (int i = 1; i < 10; ++i)
                 o->appendChild(eq->clone());
             addTobrFilter(o, 100.0, 8, true);
             addTobrFilter(o, 200.0, 8, false);
         },
         "Max number of biquads per output (16) exceeded: 18"},
        {"16 biquads on an output",
         [](DPreset &p) {
             // Six EQs, twice four sections for order 8 and two for the inactive order 4 make
             // exactly 16.
             TreeItem *o = p.deviceItem()->child("output");
             TreeItem *eq = addTobrEq(o, 100.0);
             for (int i = 1; i < 6; ++i)
                 o->appendChild(eq->clone());
             addTobrFilter(o, 100.0, 8, true);
             addTobrFilter(o, 200.0, 8, true);
             addTobrFilter(o, 300.0, 4, false);
         },
         ""},
        {"a band limiter missing",
         [](DPreset &p) {
             TreeItem *o = p.deviceItem()->child("output");
             TreeItem *gone = o->child("band-rmslimiter", 1);
             // Detaching takes the limiter out of the tree and leaves it to the test, which then
             // has to delete it.
             gone->detachFromParent();
             delete gone;
         },
         "/device[0]/output[0] has 1 band-rmslimiter children where the image keeps 2"},
        {"a third band limiter",
         [](DPreset &p) {
             TreeItem *o = p.deviceItem()->child("output");
             // A surplus limiter is refused like a missing one, as the record of an output has
             // room for exactly two of each kind.
             o->appendChild(o->child("band-peaklimiter")->clone());
         },
         "/device[0]/output[0] has 3 band-peaklimiter children where the image keeps 2"},
        {"256 EQs on a band limiter",
         [](DPreset &p) {
             TreeItem *l = p.deviceItem()->child("output")->child("band-peaklimiter");
             // The first EQ and its 255 clones make 256, so the one with index 255 is the first
             // without a place.
             TreeItem *eq = addTobrEq(l, 100.0);
             for (int i = 1; i < 256; ++i)
                 l->appendChild(eq->clone());
         },
         "/device[0]/output[0]/band-peaklimiter[0]/eq[255] does not fit the 255 biquads of a band limiter"},
        {"255 EQs on a band limiter",
         [](DPreset &p) {
             TreeItem *l = p.deviceItem()->child("output")->child("band-peaklimiter");
             TreeItem *eq = addTobrEq(l, 100.0);
             for (int i = 1; i < 255; ++i)
                 l->appendChild(eq->clone());
         },
         ""},
        {"33 model ids",
         [](DPreset &p) {
             TreeItem *component = BinaryMapperBase::componentItem(p.deviceItem());
             // Fills the list to its limit of 32 and then appends one more, which gets index 32
             // and is named in the message.
             component->setChildCount("model-id", 32);
             component->appendChild(component->child("model-id")->clone());
         },
         "<component>/model-id[32] does not fit the 32 model ids"},
        {"32 model ids",
         [](DPreset &p) { BinaryMapperBase::componentItem(p.deviceItem())->setChildCount("model-id", 32); },
         ""},
        {"gain beyond 16 bits", [](DPreset &p) { set(p.deviceItem()->child("output"), "maxw", 70000.0); },
         "Value 70000 of maxw does not fit 16 bits"},
    };
    for (const Case &c : cases) {
        // A new preset for each case, so that no edit carries over into the next.
        auto p = binaryTestRepo().preset(kTobr);
        c.edit(*p);
        // The component child is named by the description; the path of its items starts with it.
        const QString component =
            BinaryMapperBase::itemPath(BinaryMapperBase::componentItem(p->deviceItem()));
        // The tag of the component item is not spelled out in the table; the placeholder is
        // replaced by the path taken from the tree.
        const QString message = QString::fromUtf8(c.message).replace("<component>", component);
        EXPECT_EQ(failureOf([&] { exportTobr(*p); }).toStdString(), message.toStdString()) << c.name;
    }
}

TEST(TobrMapper, RefusesCoefficientsTheLayoutDidNotReserve)
{
    // The mapper is built directly, because the test has to change the preset between planning the
    // layout and writing the image.
    TobrBin::PresetBinaryFileMapper mapper(binaryTestRepo().description(kTobr));
    auto p = editedTobr();
    // At this moment output 1 has 300 coefficients, and that is the space the scheme reserves.
    const std::unique_ptr<AbstractAddressSchemer> scheme = mapper.makeAddressScheme(*p);
    TobrBin::File image(scheme->size);
    // The offsets have to be in the image before writeImage() runs, since the writer finds its
    // records through them.
    image.fileBlock().applyScheme(*scheme);
    // The scheme is returned as its abstract base, while the device block needs the one of this
    // family.
    image.deviceBlock().applyScheme(static_cast<const TobrBin::AddressSchemer &>(*scheme));
    set(p->deviceItem()->child("output", 1), "fir", QVariant::fromValue(FloatVector(301)));
    // One coefficient too many for the reserved space must be refused, or it would be written past
    // the end of the channel's list.
    EXPECT_EQ(failureOf([&] { mapper.writeImage(*p, image); }),
              "/device[0]/output[1]/fir[0] holds 301 values where the image reserved 300");
}

TEST(TobrMapper, DamagedImagesFailWithTheirReason)
{
    const QByteArray good = exportTobr(*editedTobr());
    // The first word of the device block points to the names. It is read from the intact image, as
    // is the component offset, so that the damage lands in the right place.
    const int name = int(u32(good, 60));
    const int componentOffset = int(u32(good, 60 + 32));
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *message;
    };
    // Cutting 8 bytes after the start of the coefficients leaves two of the three the input needs.
    // An output record has 52 bytes, so a pointer to 51 before the end overshoots by one byte. In
    // the last case both flags are set and the image is still accepted.
    const Case cases[] = {
        {"59 bytes", [](QByteArray &b) { b.truncate(59); }, "Filesize too small (59, expected >60)"},
        {"cut before the coefficients", [](QByteArray &b) { b.truncate(int(u32(b, 60 + 16)) + 8); },
         "arrayPointer<float> out of bounds"},
        {"name without 0 byte", [&](QByteArray &b) { b.replace(name, 24, QByteArray(24, 'n')); },
         "Name misses 0 termination"},
        {"filterset id without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 60 + 28)), 32, QByteArray(32, 'f')); },
         "Name misses 0 termination"},
        {"blob without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 60 + 24)) + 12, 1, QByteArray(1, 'b')); },
         "Name misses 0 termination"},
        {"33 model ids", [&](QByteArray &b) { b[componentOffset + 67] = char(33); },
         "Max number of components exceeded: 33 > 32"},
        {"255 outputs", [](QByteArray &b) { b[57] = char(255); }, "Failed to build tree."},
        {"outputs past the end", [](QByteArray &b) { put32(b, 60 + 8, quint32(b.size() - 51)); },
         "pointer<TobrBin::tOutput> out of bounds"},
        {"band-limiter EQ without its mark",
         [](QByteArray &b) {
             // Follows the pointers: word 16 of output 1 leads to its RMS limiters, 12 bytes on
             // lies the second, and its first word leads to its EQs. The flags sit at byte 4 of a
             // biquad, and the mask clears the EQ mark 0x4000 but leaves the valid bit, so the
             // failure is about the mark.
             const int rms = int(u32(b, 152 + 52 + 16)) + 12;
             const int eq = int(u32(b, rms));
             put16(b, eq + 4, u16(b, eq + 4) & 0xBFFF);
         },
         "EQ is not marked as an EQ"},
        {"valid and biquads-calculated flags", [](QByteArray &b) { put16(b, 50, 0xC000); }, ""},
    };
    for (const Case &c : cases) {
        // Damages a copy, so each case starts from the intact image.
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_EQ(failureOf([&] { importTobr(bytes); }).toStdString(), c.message) << c.name;
    }
}
