#include "core/preset/wordscrambler.h"

namespace Ost {

void scrambleWords(QVector<quint32> &words)
{
    quint32 state = kWordScramblerSeed;
    for (quint32 &word : words) { // non-const iteration detaches a shared vector first
        word ^= state;
        state = state * 1664525u + 1013904223u;
    }
}

} // namespace Ost
