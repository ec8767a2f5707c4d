/*
 * Scrambles a word list in place twice: zero words expose the generator's sequence, starting at
 * the seed, and the second pass must restore the input.
 */
#include "core/preset/wordscrambler.h"

#include <gtest/gtest.h>

using namespace Ost;

TEST(WordScrambler, XorsWithTheGeneratorAndIsItsOwnInverse)
{
    QVector<quint32> empty;
    scrambleWords(empty);
    EXPECT_TRUE(empty.isEmpty());

    const QVector<quint32> original{0, 0, 0, 0xDEADBEEF, 1, 2, 3};
    QVector<quint32> words = original; // shares the data until scrambled
    scrambleWords(words);
    // Scrambling must detach the shared data first, or the original would change too.
    EXPECT_EQ(original, (QVector<quint32>{0, 0, 0, 0xDEADBEEF, 1, 2, 3}));
    EXPECT_EQ(words[0], kWordScramblerSeed);
    // The 64-bit product is cut to its low 32 bits.
    const quint32 second = quint32(quint64(kWordScramblerSeed) * 1664525u + 1013904223u);
    EXPECT_EQ(words[1], second);
    EXPECT_EQ(words[2], quint32(quint64(second) * 1664525u + 1013904223u));
    scrambleWords(words);
    EXPECT_EQ(words, original);
}
