#pragma once

#include <QVector>

namespace Ost {

// Seed of the word scrambler: shared by every binary image that stores scrambled words, for reading and writing.
constexpr quint32 kWordScramblerSeed = 0xF751415Du;

// XORs word j with state j of the Numerical Recipes LCG (state 0 = kWordScramblerSeed,
// state j+1 = state j * 1664525 + 1013904223 mod 2^32). Its own inverse: the same call scrambles and unscrambles.
void scrambleWords(QVector<quint32> &words);

} // namespace Ost
