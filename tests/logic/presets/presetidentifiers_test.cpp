/*
 * Tests the identity data of speaker presets and the mapping of speaker channels to amp outputs.
 * The first part fills one preset with known texts and numbers and follows them into a packed
 * record and into an info object. The second compares lists of such infos by their ids to find
 * duplicates. The third builds mapping presets from pairs of input and channel id and checks which
 * outputs belong to an input and how solo and mute flags combine.
 */
#include "logic/presets/presetidentifiers.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetsubtreeutils.h"
#include "logic/presets/ampmapping.h"
#include "tests/core/preset/pybytes.h"
#include "tests/logic/presets/presetfixture.h"

using Ost::TIAddr;

namespace {

class SpeakerMeta : public OstTest::PresetFixture
{
protected:
    std::unique_ptr<Ost::DPreset> crossoverPreset()
    {
        auto preset = makePreset(4000, 3);
        const TIAddr meta{"device", "speaker-meta"};
        // The product line name has 30 characters on purpose, more than the 24 bytes its field has
        // in the record. The info object, in contrast, must keep it whole.
        const std::pair<const char *, const char *> texts[] = {
            {"product-line-id", "line.a"},    {"product-line-name", "A product line of thirty chars"},
            {"speaker-component-id", "comp"}, {"speaker-component-name", "Component"},
            {"preset-id", "preset.v2"},       {"preset-display-name", "Display"},
        };
        for (const auto &[tag, text] : texts)
            preset->item(meta.child(tag))->setValue(QString::fromLatin1(text));
        preset->item(meta.child("nominal-band", 0))->setValue(80);
        preset->item(meta.child("nominal-band", 1))->setValue(18000);
        preset->item(TIAddr{"device", "name"})->setValue(QStringLiteral("Amp name"));
        // Three different categories, one for each output, so that a mix-up in their order would
        // show.
        for (const auto &[n, category] : {std::pair{0, 2}, {1, 7}, {2, 11}})
            preset->item(OstTest::out(n, "speaker-channel-meta").child("speaker-channel-category"))
                ->setValue(category);
        return preset;
    }
};

} // namespace

TEST_F(SpeakerMeta, RecordAndCategoriesFieldByField)
{
    const auto preset = crossoverPreset();
    const QByteArray key = QByteArray::fromHex("112233");
    const QByteArray record = Tav::speakerMetaRecord(*preset, key);
    // The fields add up to this size: 4 single bytes, two 16-bit numbers, three pairs of a 16-byte
    // id and a 24-byte name, and a last 24-byte name, so 4 + 4 + 3 * 40 + 24 = 152.
    ASSERT_EQ(record.size(), 152);
    const int rateCode = Ost::presetSampleRateCode(*preset);
    // The record starts with the third and the first byte of the key; the second does not appear.
    // The '<' stands for little-endian without padding.
    const QString expected =
        QStringLiteral("struct.pack('<4B2H16s24s16s24s16s24s24s', 0x33, 0x11, 3, %1, 80, 18000, "
                       "b'line.a', b'A product line of thirty chars', b'comp', b'Component', "
                       "b'preset.v2', b'Display', b'Amp name')")
            .arg(rateCode);
    EXPECT_EQ(record.toHex(), OstTest::pyBytes(expected).toHex());
    // The 24-byte name is cut and has no terminating zero.
    EXPECT_EQ(record.mid(24, 24), QByteArray("A product line of thirty"));

    // The same record followed by four bytes for each output, the category and three zero bytes,
    // which makes 152 + 12 = 164.
    const QByteArray packed = Tav::packSpeakerChannelCategories(*preset, key);
    EXPECT_EQ(
        packed.toHex(),
        (OstTest::pyBytes(expected) + OstTest::pyBytes("struct.pack('<BxxxBxxxBxxx', 2, 7, 11)")).toHex());
}

TEST_F(SpeakerMeta, CrossoverPresetInfo)
{
    const auto preset = crossoverPreset();
    // The row given here ends up in location as a qint32. Without a row, location holds the Index
    // alternative instead, so reading a row with std::get is only valid after one was given.
    Ost::XoverPresetInfo info = Tav::xoverPresetInfoFromPreset(*preset, 17);
    EXPECT_EQ(info.productLineName, QStringLiteral("A product line of thirty chars"));
    EXPECT_EQ(info.speakerComponentName, QStringLiteral("Component"));
    EXPECT_EQ(info.productLineId, QStringLiteral("line.a"));
    EXPECT_EQ(info.speakerComponentId, QStringLiteral("comp"));
    EXPECT_EQ(info.presetId, QStringLiteral("preset.v2"));
    EXPECT_EQ(info.presetDisplayName, QStringLiteral("Display"));
    EXPECT_EQ(info.deviceName, QStringLiteral("Amp name"));
    EXPECT_EQ(info.channelCategories(), (QVector<int>{2, 7, 11}));
    EXPECT_EQ(info.sampleRateCode, Ost::presetSampleRateCode(*preset));
    EXPECT_EQ(std::get<qint32>(info.location), 17);
    EXPECT_EQ(Tav::threeLineTooltip(info),
              QStringLiteral("A product line of thirty chars<br/><b>Component</b><br/><i>Display</i>"));
    EXPECT_TRUE(std::holds_alternative<Ost::PresetInfoList::Index>(
        Tav::xoverPresetInfoFromPreset(*preset, std::nullopt).location));

    // The item type lists 0 to 11; a longer list (as a newer description might have) lets 12 into the tree.
    Ost::ItemProperties *categories =
        repository.description(4000)->itemProperties("speaker-channel-category");
    // The added entry must land on index 12, the first value beyond the known categories. The list
    // has to grow before the item is set, or the tree would not take the 12.
    ASSERT_EQ(categories->valueList().size(), 12);
    QStringList longer = categories->valueList();
    categories->setValueList(longer << QStringLiteral("NEW"));
    preset->item(OstTest::out(1, "speaker-channel-meta").child("speaker-channel-category"))->setValue(12);
    EXPECT_THROW(Tav::xoverPresetInfoFromPreset(*preset, 1), Ost::TreeItemDataOutOfRange);
}

TEST(PresetIdentifiers, SmallPredicates)
{
    EXPECT_TRUE(Tav::hasNoZeroByte(QByteArray("abc")));
    EXPECT_TRUE(Tav::hasNoZeroByte(QByteArray()));
    // The length is given because the constructor would otherwise stop at the zero byte and hold
    // only "a".
    EXPECT_FALSE(Tav::hasNoZeroByte(QByteArray("a\0c", 3)));
    EXPECT_TRUE((Tav::FlagRecord3{{0, 0, 15}}.byte2Below16()));
    EXPECT_FALSE((Tav::FlagRecord3{{0, 0, 16}}.byte2Below16()));
    // The end is not included, and an end at or before the start gives an empty range.
    EXPECT_EQ(Tav::makeIndexRange(2, 5), (QVector<int>{2, 3, 4}));
    EXPECT_TRUE(Tav::makeIndexRange(5, 5).isEmpty());
    EXPECT_TRUE(Tav::makeIndexRange(6, 5).isEmpty());
    // Looks at 0 to 3 only; the 7 lies outside and has no effect.
    EXPECT_EQ(Tav::indicesNotIn(4, {1, 3, 7}), (QVector<int>{0, 2}));
}

namespace {

// Sets just the three ids that identify a preset, and the row, which lets a test tell afterwards
// which entry it got back.
Ost::XoverPresetInfo xoverInfo(const char *line, const char *component, const char *preset, int row)
{
    Ost::XoverPresetInfo info;
    info.productLineId = QString::fromLatin1(line);
    info.speakerComponentId = QString::fromLatin1(component);
    info.presetId = QString::fromLatin1(preset);
    info.location = qint32(row);
    return info;
}

} // namespace

TEST(PresetIdentifiers, CrossoverDuplicatesInTheFirstListsOrder)
{
    Ost::XoverPresetInfoList first;
    first.insert(xoverInfo("a.x", "top", "p1", 0));
    first.insert(xoverInfo("b.x", "sub", "p1", 1));
    first.insert(xoverInfo("a.x", "top", "p2", 2));
    first.insert(xoverInfo("a.x", "mid", "p1", 3));
    Ost::XoverPresetInfoList second;
    // Same preset id under another component or line is no duplicate.
    second.insert(xoverInfo("a.x", "sub", "p1", 0));
    second.insert(xoverInfo("b.x", "sub", "p1", 1));
    second.insert(xoverInfo("a.x", "top", "p1", 2));
    second.insert(xoverInfo("a.x", "mid", "p1", 3));

    // The order is by group and not by row. Rows 0 and 2 share line a.x and component top, row 3
    // is the same line with mid, and row 1 of line b.x comes last although it was inserted second.
    const QVector<Ost::XoverPresetPosition> positions = Tav::xoverPresetPositions(first);
    ASSERT_EQ(positions.size(), 4);
    QVector<int> rows;
    for (const Ost::XoverPresetPosition &p : positions)
        rows << std::get<qint32>(first.info(p).location);
    // Grouped by line and component in order of appearance.
    EXPECT_EQ(rows, (QVector<int>{0, 2, 3, 1}));

    // All three ids must match. Row 0 finds row 2 of the second list, row 3 finds 3 and row 1
    // finds 1; row 2 with p2 has no partner. The pairs come in the grouped order of the first
    // list.
    const QVector<Tav::XoverDuplicate> pairs = Tav::findXoverDuplicates(first, second);
    QVector<QPair<int, int>> got;
    for (const Tav::XoverDuplicate &d : pairs)
        got << qMakePair(int(std::get<qint32>(first.info(d.first).location)),
                         int(std::get<qint32>(second.info(d.second).location)));
    EXPECT_EQ(got, (QVector<QPair<int, int>>{{0, 2}, {3, 3}, {1, 1}}));
    EXPECT_TRUE(Tav::findXoverDuplicates(first, {}).isEmpty());
    EXPECT_TRUE(Tav::xoverPresetPositions({}).isEmpty());
}

namespace {

class AmpMapping : public OstTest::PresetFixture
{
protected:
    // Outputs: (input-ref, channel id) each.
    std::unique_ptr<Ost::DPreset> mapping(const QVector<QPair<int, int>> &outputs, int inputs)
    {
        auto preset = makePreset(4001);
        // Both counts are set first, so that the outputs and the inputs they refer to exist when
        // the values are written.
        preset->setChildCount(TIAddr{"device"}, "input", inputs);
        preset->setChildCount(TIAddr{"device"}, "output", outputs.size());
        for (int i = 0; i < outputs.size(); ++i) {
            preset->setValue(OstTest::out(i, "input-ref"), outputs[i].first);
            preset->setValue(OstTest::out(i, "speaker-component-channel-id"), outputs[i].second);
        }
        return preset;
    }
    static TIAddr input(int j, const char *tag = nullptr)
    {
        const TIAddr a{"device", "input", j};
        return tag ? a.child(tag) : a;
    }
};

} // namespace

TEST_F(AmpMapping, BuildsFourChannelsOnOneAmp)
{
    // The caller owns the result; it has no parent that would delete it.
    const std::unique_ptr<Ost::DPreset> preset(Tav::buildAmpMapping(repository));
    EXPECT_EQ(preset->presetTypeId(), 4001);
    EXPECT_EQ(preset->parent(), nullptr);
    EXPECT_EQ(preset->childCount(TIAddr{"device"}, "amp"), 1);
    EXPECT_EQ(Tav::inputCount(*preset), 4);
    ASSERT_EQ(preset->childCount(TIAddr{"device"}, "output"), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(preset->value(OstTest::out(i, "amp-ref")).toInt(), 0);
        EXPECT_EQ(preset->value(OstTest::out(i, "amp-channel")).toInt(), i);
        // The address is put together from the output's amp-ref and amp-channel values, which is
        // why both are checked first.
        EXPECT_EQ(Tav::ampChannelAddress(*preset, Ost::TIAddr{"device", "output", i}),
                  (TIAddr{"context", "amp-ref", 0, "amp-channel", i}));
    }
}

TEST_F(AmpMapping, OutputsAndPresetRefsOfInputs)
{
    // Outputs 0, 2 and 3 use input 0, and the last two share channel id 2; output 1 uses input 2,
    // and input 1 has no output.
    const auto preset = mapping({{0, 0}, {2, 1}, {0, 2}, {0, 2}}, 3);
    EXPECT_EQ(Tav::inputAddressOfItem(*preset, (Ost::TIAddr{"device", "output", 1})), input(2));
    const QMap<int, TIAddr> channels = Tav::outputsByComponentChannel(*preset, input(0));
    EXPECT_EQ(channels.keys(), (QList<int>{0, 2}));
    EXPECT_EQ(channels.value(2), (Ost::TIAddr{"device", "output", 3})); // the later output wins
    EXPECT_TRUE(Tav::outputsByComponentChannel(*preset, input(1)).isEmpty());

    preset->item(input(2, "speaker-preset-ref").child("preset-id"))->setValue(QStringLiteral("p2"));
    preset->item(input(2, "speaker-preset-ref").child("product-line-id"))->setValue(QStringLiteral("l.2"));
    // One entry for each input that some output uses, in input order, even if its reference was
    // never filled in, as with input 0.
    const QList<Ost::XoverPresetKey> refs = Tav::usedSpeakerPresetRefs(*preset);
    ASSERT_EQ(refs.size(), 2); // inputs 0 and 2; nothing refers to input 1
    EXPECT_EQ(refs[1].presetId, QStringLiteral("p2"));
    EXPECT_EQ(refs[1].productLineId, QStringLiteral("l.2"));
}

TEST_F(AmpMapping, SoloAndMute)
{
    // Outputs 0 and 1 on input 0 with channel ids 0 and 2; outputs 2 and 3 on input 1.
    const auto preset = mapping({{0, 0}, {0, 2}, {1, 0}, {1, 1}}, 2);
    // Both vectors are indexed by channel id and reach up to the highest one in use. Ids 0 and 2
    // give three places, and id 1, which has no output, reads as muted.
    Tav::InputMuteState s = Tav::soloValueFunction(*preset, input(0));
    EXPECT_FALSE(s.muted);
    EXPECT_FALSE(s.inputMute);
    EXPECT_EQ(s.channelMuted, (QVector<bool>{false, true, false}));
    EXPECT_EQ(s.channelMute, (QVector<bool>{false, true, false}));

    // An output's own mute makes the whole input count as muted. Its channel, id 2, changes in
    // channelMute but not in channelMuted, which shows only muting that comes from elsewhere.
    preset->setValue(OstTest::out(1, "mute"), true);
    s = Tav::soloValueFunction(*preset, input(0));
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.channelMuted, (QVector<bool>{false, true, false}));
    EXPECT_EQ(s.channelMute, (QVector<bool>{false, true, true}));
    // Flags are put back after each step, so that the next one shows the effect of a single flag.
    preset->setValue(OstTest::out(1, "mute"), false);

    // One soloed output of two: the input counts as muted, the other channel too.
    preset->setValue(OstTest::out(0, "solo"), true);
    s = Tav::soloValueFunction(*preset, input(0));
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.channelMuted, (QVector<bool>{false, true, true}));
    preset->setValue(OstTest::out(0, "solo"), false);

    // The first input soloed: the second and all its channels are muted, the first plays.
    preset->setValue(input(0, "solo"), true);
    s = Tav::soloValueFunction(*preset, input(1));
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.channelMuted, (QVector<bool>{true, true}));
    EXPECT_FALSE(Tav::soloValueFunction(*preset, input(0)).muted);

    preset->setValue(input(1, "mute"), true);
    preset->setValue(input(0, "solo"), false);
    // Input 1 has channel ids 0 and 1, so the vectors have two places here. Its own mute silences
    // both channels from their point of view.
    s = Tav::soloValueFunction(*preset, input(1));
    EXPECT_FALSE(s.muted); // the input's own flag shows in its fields, not in muted
    EXPECT_TRUE(s.inputMute);
    EXPECT_EQ(s.channelMuted, (QVector<bool>{true, true}));

    // Without outputs there is no highest channel id, and both vectors are empty.
    const auto none = mapping({}, 1);
    s = Tav::soloValueFunction(*none, input(0));
    EXPECT_TRUE(s.channelMuted.isEmpty());
    EXPECT_TRUE(s.channelMute.isEmpty());
}
