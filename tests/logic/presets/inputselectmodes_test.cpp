// The input-selection modes of priority-choosing devices: each mode's chain per channel, and the mode a
// device's setting is read as.

#include "logic/presets/inputselectmodes.h"

#include "tests/core/device/support/logcapture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Packs each input as a device setting does: the id in the byte from bit 32 up and a 1 at bit 16,
// so input 7 becomes 0x700010000.
Ost::InputPriorities entriesOf(const QVector<int> &inputs)
{
    Ost::InputPriorities entries;
    for (int id : inputs)
        entries << (quint64(quint8(id)) << 32 | quint64(1) << 16);
    return entries;
}

QVector<int> idsOf(const QString &list)
{
    QVector<int> ids;
    // Skipping empty parts makes "" an empty list; otherwise it would give one entry, 0.
    for (const QString &id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << id.toInt();
    return ids;
}

} // namespace

TEST(InputSelectModes, EveryModeAndChannelReadsBackAsItsMode)
{
    // Mode by mode from 0, channels 0 | 1 | 2.
    const char *const table[] = {
        "3|3|3",
        "4|4|4",
        "5|5|5",
        "7|7|7",
        "8|8|8",
        "9|9|9",
        "10|10|10",
        "11|11|11",
        "14|14|14",
        "10,7|11,8|14,9",
        "10,3|11,4|14,5",
        "7,10|8,11|9,14",
        "7,3|8,4|9,5",
        "10,7,3|11,8,4|14,9,5",
        "7,10,3|8,11,4|9,14,5",
    };
    for (int mode = 0; mode < 15; ++mode) {
        const QStringList channels = QString::fromLatin1(table[mode]).split(QLatin1Char('|'));
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " channel " << channel);
            EXPECT_EQ(Tav::inputPriorities(mode, channel), idsOf(channels.at(channel)));
            // The way back has to work from any of the three channels: "10,7", "11,8" and "14,9"
            // are all read as mode 9.
            EXPECT_EQ(Tav::modeOf(entriesOf(Tav::inputPriorities(mode, channel))), mode);
        }
    }
    // Modes end at 14 and channels at 2; anything outside gives an empty chain.
    for (const auto &[mode, channel] : {std::pair{15, 0}, {-1, 0}, {0, 3}, {9, -1}, {14, 3}})
        EXPECT_TRUE(Tav::inputPriorities(mode, channel).isEmpty()) << mode << " " << channel;
}

TEST(InputSelectModes, SettingsThatNoModeDescribes)
{
    // Order and channel both count: "3,7" reverses a known chain, and "7,11" joins inputs of two
    // channels. "11" is the valid exception.
    const char *const lists[] = {"", "7,10,3,4", "3,7", "7,11", "10,7,4", "11", "0", "255,3"};
    for (const char *list : lists) {
        SCOPED_TRACE(list);
        const Ost::InputPriorities entries = entriesOf(idsOf(QString::fromLatin1(list)));
        OstTest::LogCapture log;
        // 15, one past the last mode, is the answer when no chain matches.
        EXPECT_EQ(Tav::modeOf(entries), QString::fromLatin1(list) == QLatin1String("11") ? 7 : 15);
        if (QString::fromLatin1(list) != QLatin1String("11"))
            EXPECT_EQ(
                log.count(
                    QStringLiteral("Got unsupported InputSelectPlus with %1 Prios").arg(entries.size())),
                1);
    }
}
