/*
 * Checks how a flat list of records gets its places: output k comes from input k, position and
 * group both run from 0 to 14, and the page counts from 1, going up after each 225 records.
 */
#include "core/preset/presetpositionrecord.h"

#include <gtest/gtest.h>

using namespace Ost;

TEST(PresetPositions, EmptyInputGivesEmptyOutput)
{
    EXPECT_TRUE(assignPresetPositions({}).empty());
}

TEST(PresetPositions, CountersWrapAtFifteenAndPagesAtTwoHundredTwentyFive)
{
    // 3400 records go past 15 full pages (15 * 225 = 3375), so page 16 is reached too. index takes
    // the low byte of k and bank the rest, so each pair is distinct.
    std::vector<PresetSlotRecord> in(3400);
    for (size_t k = 0; k < in.size(); ++k)
        in[k] = PresetSlotRecord{quint8(k % 256), quint8(k / 256), qint32(k) - 1000};
    const std::vector<PresetPositionRecord> out = assignPresetPositions(in);
    ASSERT_EQ(out.size(), in.size());

    struct Case
    {
        size_t k;
        int position, group, page;
    };
    const Case cases[] = {
        {0, 0, 0, 1},     {1, 1, 0, 1},   {14, 14, 0, 1}, {15, 0, 1, 1},      {16, 1, 1, 1},
        {224, 14, 14, 1}, {225, 0, 0, 2}, {240, 0, 1, 2}, {3374, 14, 14, 15}, {3375, 0, 0, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(out[c.k].position, c.position);
        EXPECT_EQ(out[c.k].group, c.group);
        EXPECT_EQ(out[c.k].page, c.page);
    }
    for (size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k].position, k % 15) << k;
        ASSERT_EQ(out[k].group, (k / 15) % 15) << k;
        ASSERT_EQ(out[k].page, 1 + k / 225) << k;
        ASSERT_EQ(out[k].slot.index, in[k].index) << k;
        ASSERT_EQ(out[k].slot.bank, in[k].bank) << k;
        ASSERT_EQ(out[k].value, in[k].value) << k;
    }
}

TEST(PresetPositions, SlotsNeverCarryTheUpFlag)
{
    // The middle field of the expected slots is 0 even for index 255 and bank 255, so neither byte
    // may spill into it.
    const auto out = assignPresetPositions({{7, 2, -1}, {255, 255, INT32_MIN}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].slot, (PresetInfoList::Index{7, 0, 2}));
    EXPECT_EQ(out[1].slot, (PresetInfoList::Index{255, 0, 255}));
    EXPECT_EQ(out[1].value, INT32_MIN);
}
