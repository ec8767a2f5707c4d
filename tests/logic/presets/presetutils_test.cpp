/*
 * Checks the small helpers around presets: turning stored bytes back into XML, making names and
 * texts for display, computing frequency grids and delay times, and finding input types that a
 * device does not offer. Most are plain functions tested with tables of input and expected result.
 * The delay and input tests need real presets, which they create from the built-in descriptions.
 * For the input search these presets go into a fake list that stands in for the preset rows.
 */
#include "logic/presets/presetutils.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/tiaddr.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/presetrowsource.h"
#include "tests/logic/presets/devicefixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The ":/" prefix makes this a path into the Qt resources linked into the program, so no file on
// disk is needed.
const QDir kBuiltInZox(QStringLiteral(":/zox"));

// Rows of a preset list; a null preset is a row whose stored preset did not parse.
class FakeRows : public Tav::PresetRowSource
{
public:
    // The rows own their presets, and cachedPreset() lends a plain pointer that is valid as long
    // as its row exists. A row out of range, negative ones included, throws from at() and so
    // cannot be mistaken for a null preset.
    std::vector<std::pair<QString, std::unique_ptr<Ost::DPreset>>> rows;

    int presetRowCount() const override { return int(rows.size()); }
    QString nameAt(int row) const override { return rows.at(size_t(row)).first; }
    const Ost::DPreset *cachedPreset(int row) const override { return rows.at(size_t(row)).second.get(); }
};

Ost::TIAddr outputType(int output)
{
    return Ost::TIAddr{"device", 0, "output", output, "inputtype", 0};
}

} // namespace

TEST(PresetUtils, StoredPresetsReadBack)
{
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><preset/>");
    const QByteArray singleQuoted("<?xml version='1.0'?><preset/>");
    EXPECT_EQ(Tav::presetXmlFromStored(xml), xml);
    EXPECT_EQ(Tav::presetXmlFromStored(Ost::encryptPreset(xml, Ost::presetKeyText())), xml);
    // The declaration is looked for in the stored bytes, not in the decrypted text, so single
    // quotes are accepted once they come out of the cipher.
    EXPECT_EQ(Tav::presetXmlFromStored(Ost::encryptPreset(singleQuoted, Ost::presetKeyText())), singleQuoted);

    QByteArray damaged = Ost::encryptPreset(xml, Ost::presetKeyText());
    // XOR with a nonzero value is certain to change the byte, whatever the cipher put there.
    damaged[20] = char(damaged[20] ^ 0x5a);
    // Single quotes are no XML declaration: they go to the cipher and fail there.
    for (const QByteArray &bad : {singleQuoted, damaged, QByteArray(), QByteArray(48, '\0')}) {
        try {
            Tav::presetXmlFromStored(bad);
            ADD_FAILURE() << "accepted " << bad.toHex().toStdString();
        } catch (const Ost::Exception &e) {
            // Empty input and input of zeros end in the same message as damaged data, so a caller
            // has one error to handle.
            EXPECT_STREQ(e.what(), "CRC mismatch. Preset is corrupted.");
        }
    }
}

TEST(PresetUtils, SanitizedPresetName)
{
    // Outer spaces go first, then characters such as / # . - become underscores, while spaces
    // inside, parentheses and underscores stay. A name with nothing left gets the placeholder. The
    // long name keeps 10 + 1 + 11 = 22 characters, which drops the * and all behind it.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {"  Main/Hall #1  ", "Main_Hall _1"},
        {"   ", "(unnamed)"},
        {"", "(unnamed)"},
        {"abcdefghij/bcdefghijkl*nopqrstu", "abcdefghij_bcdefghijkl"},
        {"(L) a_b", "(L) a_b"},
        {"x.y-z", "x_y_z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::sanitizedPresetName(c.in), c.out) << c.in.toStdString();
}

TEST(PresetUtils, EqBandText)
{
    Ost::EqBand bell{Ost::BiquadParam{1000.0, 4, 1.41, 3.0}, true};
    EXPECT_EQ(Tav::eqBandText(bell), QStringLiteral("Bell  (on): f=1000.0Hz, g=3.0dB, q=1.41"));
    // Values are rounded for display: 63.24 to 63.2, -1.26 to -1.3 and 0.707 to 0.71. The state is
    // padded to equal width, so "(on)" has one more space before it than "(off)"; with the name
    // "LP6 " that makes three spaces before "(on)" and two here.
    Ost::EqBand lp{Ost::BiquadParam{63.24, 0, 0.707, -1.26}, false};
    EXPECT_EQ(Tav::eqBandText(lp), QStringLiteral("LP6  (off): f=63.2Hz, g=-1.3dB, q=0.71"));
    const char *const types[] = {"LP6 ", "LP12", "HP6 ", "HP12", "Bell", "LS6 ",
                                 "LS12", "HS6 ", "HS12", "AP6 ", "AP12"};
    for (int t = 0; t < 11; ++t) {
        Ost::EqBand band{Ost::BiquadParam{100.0, t, 1.0, 0.0}, true};
        EXPECT_TRUE(Tav::eqBandText(band).startsWith(QLatin1String(types[t]) + "  (on)")) << t;
    }
    // Type 11 is one past the last name: the name stays empty and the rest of the text is still
    // written.
    Ost::EqBand unknown{Ost::BiquadParam{100.0, 11, 1.0, 0.0}, true};
    EXPECT_EQ(Tav::eqBandText(unknown), QStringLiteral("  (on): f=100.0Hz, g=0.0dB, q=1.00"));
}

TEST(PresetUtils, LinearFrequencyGrid)
{
    // The limits belong to the lower step: 48000 still gets 8193 points, 48000.5 already 16385.
    // The counts are a power of two plus one, so 48000 gives 8192 steps that together span pi *
    // 48000, half the sample rate as an angular frequency.
    const struct
    {
        double fs;
        quint64 points;
    } cases[] = {{44100, 8193},  {48000, 8193},    {48000.5, 16385},
                 {96000, 16385}, {96000.5, 32769}, {192000, 32769}};
    for (const auto &c : cases) {
        const Ost::FrequencyGrid grid = Tav::linearFrequencyGrid(c.fs);
        EXPECT_EQ(grid.binCount, c.points) << c.fs;
        EXPECT_EQ(grid.sampleRate, c.fs);
        EXPECT_DOUBLE_EQ(grid.step * double(c.points - 1), M_PI * c.fs);
        EXPECT_EQ(grid.offsetMs, 0.0);
    }
}

TEST(PresetUtils, DelayWithUnit)
{
    const Tav::DCRUniversal repository(kBuiltInZox, Tav::DCRUniversal::builtInFiles());
    std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
    const Ost::TIAddr delay{"device", 0, "output", 0, "delay", 0};
    // An absent address gives a delay of 0, as the end of this test shows, so the address has to
    // exist for the table to mean anything.
    ASSERT_TRUE(preset->contains(delay));
    preset->setValue(delay, 1.0);
    const double v = preset->value(delay).toDouble();
    // Speed of sound in m/s at 20 degrees Celsius, about 343.2. The loop below reuses the name c
    // for its case, after the table has been filled with this speed.
    const double c = 331.3 * std::sqrt(1.0 + 20.0 / 273.15);
    // In order: seconds, milliseconds, metres, feet, samples at 48000 Hz and millimetres. Unit 6
    // is not known and gives 0.
    const struct
    {
        int unit;
        double seconds;
    } cases[] = {{0, v},           {1, v / 1000},       {2, v / c}, {3, v / c * 0.3048},
                 {4, v / 48000.0}, {5, v / (c * 1000)}, {6, 0}};
    for (const auto &c : cases) {
        const Ost::DelayValue d = Tav::delayWithUnitAt(*preset, delay, c.unit);
        EXPECT_DOUBLE_EQ(d.seconds, c.seconds) << c.unit;
        EXPECT_EQ(d.temperature, 20.0);
        EXPECT_EQ(d.sampleRate, 48000.0);
    }
    // Repeats the feet case with the speed written out, so that the formula above is not checked
    // against itself alone.
    EXPECT_NEAR(Tav::delayWithUnitAt(*preset, delay, 3).seconds, 0.3048 / 343.2146, 1e-9);
    const Ost::TIAddr missing{"device", 0, "output", 99, "delay", 0};
    EXPECT_EQ(Tav::delayWithUnitAt(*preset, missing, 1).seconds, 0.0);
}

TEST(PresetUtils, ModelIdsAndTypeNames)
{
    const struct
    {
        // Held as int so that a failure prints a number; a quint8 would be printed as a character.
        int vendor;
        quint16 model;
    } cases[] = {{4, 1}, {0, 1}, {2, 1}, {255, 0xffff}, {1, 0xffff}};
    for (const auto &c : cases)
        EXPECT_EQ(Tav::defaultModelIdForVendor(quint8(c.vendor)), c.model) << c.vendor;

    for (int type : {64, 65, 72, 128, 134, 154, 157, 176, 257, 273, 1025})
        EXPECT_FALSE(Tav::deviceTypeName(type).isEmpty()) << type;
    for (int type : {0, 127, 158, 300})
        EXPECT_TRUE(Tav::deviceTypeName(type).isEmpty()) << type;
    EXPECT_NE(Tav::deviceTypeName(130), Tav::deviceTypeName(131));
}

TEST(PresetUtils, EqStepTable)
{
    ASSERT_EQ(Tav::eqStepTable.size(), 10);
    EXPECT_EQ(Tav::eqStepTable.first(), (std::pair<double, double>(1, 0.05)));
    EXPECT_EQ(Tav::eqStepTable.at(4), (std::pair<double, double>(20, 1)));
    EXPECT_EQ(Tav::eqStepTable.last().second, 50.0);
    for (int i = 1; i < Tav::eqStepTable.size(); ++i)
        EXPECT_LT(Tav::eqStepTable.at(i - 1).first, Tav::eqStepTable.at(i).first);
}

TEST(PresetUtils, UninstalledInputs)
{
    const Tav::DCRUniversal repository(kBuiltInZox, Tav::DCRUniversal::builtInFiles());
    FakeRows rows;
    // The inputs follow the outputs' input types, in ascending order.
    auto first = std::unique_ptr<Ost::DPreset>(repository.createPreset(6500));
    // The second output has to exist before its input type can be set.
    first->setChildCount(Ost::TIAddr{"device", 0}, "output", 2);
    first->setValue(outputType(0), 3);
    first->setValue(outputType(1), 0);
    auto second = std::unique_ptr<Ost::DPreset>(repository.createPreset(6500));
    second->setChildCount(Ost::TIAddr{"device", 0}, "output", 2);
    // Set in descending order, so that the 3 before the 7 in the check below comes from sorting.
    second->setValue(outputType(0), 7);
    second->setValue(outputType(1), 3);
    ASSERT_EQ(second->valuesAt(Tav::inputTypePattern), (QList<QVariant>{3, 7}));
    rows.rows.emplace_back(QStringLiteral("First"), std::move(first));
    rows.rows.emplace_back(QStringLiteral("Broken"), nullptr);
    rows.rows.emplace_back(QStringLiteral("Second"), std::move(second));

    // Type 176 offers only User1.
    const Tav::UninstalledInputs found = Tav::findUninstalledInputs(rows, OstTest::device(176));
    // The entries follow the rows and, within a row, the ascending types. The row without a preset
    // adds nothing and does not end the search, and the type 0 in First is not reported.
    EXPECT_EQ(found, (Tav::UninstalledInputs{{"First", 3}, {"Second", 3}, {"Second", 7}}));

    // A type without a name still gets its line, with empty quotes.
    EXPECT_EQ(Tav::uninstalledInputReport({{"First", 3}, {"X", 99}}),
              QStringLiteral("<ul><li>In preset \"First\": Reference to uninstalled input \"Analog 1\"</li>"
                             "<li>In preset \"X\": Reference to uninstalled input \"\"</li></ul>"));
    EXPECT_EQ(Tav::uninstalledInputReport({}), QStringLiteral("<ul></ul>"));
}
