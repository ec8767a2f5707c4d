// The converter: mapper choice by preset type id, component images, and the raw and C-source file exports.

#include "core/binary/binaryconverter.h"
#include "core/binary/gx/presetcontext.h"
#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Ost;
using OstTest::failureOf;

namespace {

// Builds device data from a single entry that is zero except for the type, a little-endian 16-bit
// word at byte 0, and the component count at byte 27. The count decides how many images
// exportPresetImages returns.
DeviceData converterDevice(int type, int components)
{
    QByteArray e(DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(type), e.data());
    e[27] = char(components);
    return DeviceData::fromEntries({e});
}

// An unreadable file gives a marker text rather than empty bytes, so a failed comparison tells a
// file that cannot be opened from one of length zero.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns the exit code, or -1 when the program crashed, so one comparison with 0 covers both a
// crash and a reported error. Standard output is read only after the wait, and only if the caller
// asks for it.
int run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class Converter : public ::testing::Test
{
protected:
    // No event loop runs in these tests, so objects released through deleteLater would stay
    // pending. Delivering the deferred deletions here frees them before the next test and before
    // the leak check.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<BinaryConverter> converter = makeBinaryConverter(&binaryTestRepo());
    QTemporaryDir dir;
};

} // namespace

// Export takes the type id from the preset, while import and patchName take it from the image.
// Each path is run with a supported id and then with 7, for which the repository has no mapper.
TEST_F(Converter, ChoosesTheMapperByPresetTypeId)
{
    auto preset = binaryTestRepo().preset(6401);
    preset->deviceItem()->child("name")->setValue(QStringLiteral("Through"));
    const QByteArray image = converter->exportPreset(*preset);
    // The converter only picks the mapper: its image must match the mapper's own byte for byte.
    EXPECT_EQ(image, binaryTestRepo().mapper(6401)->exportImage(*preset));
    std::unique_ptr<DPreset> back(converter->importPreset(image));
    EXPECT_EQ(back->presetTypeId(), 6401);
    EXPECT_EQ(back->value(TIAddr{"device", "name"}).toString(), "Through");
    const QByteArray renamed = converter->patchName(image, QStringLiteral("Other"));
    EXPECT_EQ(std::unique_ptr<DPreset>(converter->importPreset(renamed))
                  ->value(TIAddr{"device", "name"})
                  .toString(),
              "Other");

    // The type id is the little-endian 32-bit word at byte 28 of the header. Only that word
    // changes, so the failures below come from the mapper choice and not from damaged content.
    QByteArray seven = image;
    qToLittleEndian<quint32>(7, seven.data() + 28);
    // A failed patchName must leave its argument as it was, which the comparison with this copy
    // shows.
    const QByteArray kept = seven;
    EXPECT_EQ(failureOf([&] { delete converter->importPreset(seven); }), "Preset has unsupported type id: 7");
    EXPECT_EQ(failureOf([&] { converter->patchName(seven, "x"); }), "Patch name failed: PTI 7 unsupported");
    EXPECT_EQ(seven, kept);
    preset->setPresetTypeId(7);
    EXPECT_EQ(failureOf([&] { converter->exportPreset(*preset); }), "Unsupported PTI for binary export: 7");
    EXPECT_EQ(failureOf([&] { delete converter->importPreset(image.left(59)); }),
              "Filesize too small (59, expected >60)");
}

// The preprocessor splits a preset over the components of a device, and each part becomes an image
// of its own. With one component the result is the plain export, whether or not a preprocessor is
// given.
TEST_F(Converter, ExportsOneImagePerComponent)
{
    auto preset = binaryTestRepo().preset(6500);
    preset->setChildCount(TIAddr{"device"}, "output", 3);
    auto context = std::make_shared<GxBin::PresetContext>(257);
    // The first component gets one output and the second gets two, which together make the three
    // outputs set above. Byte 57 of an image holds its output count, hence the 1 and 2 expected
    // below.
    context->outDivision = {1, 2};
    preset->setContext(context);

    const QVector<QByteArray> one =
        converter->exportPresetImages(*preset, binaryTestRepo().preprocessor(6), converterDevice(6, 1));
    EXPECT_EQ(one, QVector<QByteArray>{converter->exportPreset(*preset)});
    EXPECT_EQ(converter->exportPresetImages(*preset, nullptr, converterDevice(6, 1)), one);

    const QVector<QByteArray> parts =
        converter->exportPresetImages(*preset, binaryTestRepo().preprocessor(257), converterDevice(257, 2));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(quint8(parts.at(0).at(57)), 1);
    EXPECT_EQ(quint8(parts.at(1).at(57)), 2);

    // The second part cannot be realised; both parts are released all the same (the leak check sees it).
    TreeItem *f = preset->deviceItem()->child("output", 2)->addChild("filter");
    f->child("order")->setValue(QStringLiteral("12"));
    f->child("characteristic")
        ->setBinaryValue(f->child("characteristic")->itemProperties()->indexOfValue("Bessel"));
    f->child("active")->setValue(true);
    // The path in the message counts within the part, not within the whole preset: the first part
    // takes output 0, so output 2 becomes output 2 - 1 = 1 of the second part.
    EXPECT_TRUE(failureOf([&] {
                    converter->exportPresetImages(*preset, binaryTestRepo().preprocessor(257),
                                                  converterDevice(257, 2));
                }).startsWith("Filter /device[0]/output[1]/filter[0] cannot be realised"));
}

// Four bytes form one word, and a last group that is not full is written with just the digits it
// has. The length counts words, rounded up: 10 bytes give 3.
TEST(CArrayText, WordsOfFourBytesAndTheLength)
{
    const QByteArray ten = QByteArray::fromHex("0102030405060708090a");
    EXPECT_EQ(
        BinaryConverter::cArrayText(ten, false),
        QByteArray("unsigned int array[] = {\n0x01020304 ,0x05060708 ,0x090a ,}; \n\n"
                   " unsigned long array_length = 0x00000003;\n\n #define ARRAY_LENGTH 0x00000003\n\n"));
    // Swapping reverses the bytes inside each group, the short one included. A little-endian
    // machine stores 0x0a09 as 09 0a 00 00, so the image bytes stay in order and the padding falls
    // behind them.
    EXPECT_EQ(
        BinaryConverter::cArrayText(ten, true),
        QByteArray("unsigned int array[] = {\n0x04030201 ,0x08070605 ,0x0a09 ,}; \n\n"
                   " unsigned long array_length = 0x00000003;\n\n #define ARRAY_LENGTH 0x00000003\n\n"));
    // 17 bytes make four full words and one of a single byte. The line breaks after the fourth
    // word.
    const QByteArray seventeen(17, '\x11');
    EXPECT_TRUE(
        BinaryConverter::cArrayText(seventeen, false)
            .startsWith(
                "unsigned int array[] = {\n0x11111111 ,0x11111111 ,0x11111111 ,0x11111111 ,\n0x11 ,}"));
    // 0x120 * 4 bytes are 0x120 words, a length that needs more than one byte, so all eight hex
    // digits have to be right.
    EXPECT_TRUE(BinaryConverter::cArrayText(QByteArray(0x120 * 4, '\0'), false).endsWith("0x00000120\n\n"));
}

TEST_F(Converter, FilesAreReplacedOnlyWhenComplete)
{
    auto preset = binaryTestRepo().preset(6500);
    const QByteArray image = converter->exportPreset(*preset);
    const QString raw = dir.filePath("preset.bin");
    const QString source = dir.filePath("preset.c");
    ASSERT_TRUE(converter->exportPresetToFile(*preset, raw));
    EXPECT_EQ(fileBytes(raw), image);
    ASSERT_TRUE(converter->exportPresetAsCArray(*preset, source, true));
    EXPECT_EQ(fileBytes(source), BinaryConverter::cArrayText(image, true));
    // A target that cannot be written, here a directory and then a path inside a directory that
    // does not exist, is reported by false. Exceptions are left to failures of the conversion.
    EXPECT_FALSE(converter->exportPresetToFile(*preset, dir.path()));
    EXPECT_FALSE(converter->exportPresetAsCArray(*preset, dir.filePath("missing/preset.c"), false));

    // A conversion that throws leaves the files as they were.
    preset->setPresetTypeId(7);
    EXPECT_THROW(converter->exportPresetToFile(*preset, raw), TreeExportFailure);
    EXPECT_THROW(converter->exportPresetAsCArray(*preset, source, true), TreeExportFailure);
    EXPECT_EQ(fileBytes(raw), image);
    EXPECT_EQ(fileBytes(source), BinaryConverter::cArrayText(image, true));

    // The swapped source compiles and, on this little-endian host, holds the image bytes.
    QFile program(dir.filePath("dump.c"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The include is resolved next to dump.c, so both files must lie in the same directory.
    // Writing the array from memory shows the byte order the compiler gave it.
    program.write("#include <stdio.h>\n#include \"preset.c\"\n"
                  "int main(void) { fwrite(array, 1, sizeof array, stdout); return 0; }\n");
    program.close();
    // The exported source is first compiled by itself, which shows that it needs no header or
    // surrounding code.
    ASSERT_EQ(run("gcc", {"-c", "-o", dir.filePath("preset.o"), source}), 0);
    ASSERT_EQ(run("gcc", {"-o", dir.filePath("dump"), program.fileName()}), 0);
    QByteArray dumped;
    ASSERT_EQ(run(dir.filePath("dump"), {}, &dumped), 0);
    // The array consists of whole words, so the dump may be up to three padding bytes longer than
    // the image. Only the image's length is compared.
    EXPECT_EQ(dumped.left(image.size()), image);
}
