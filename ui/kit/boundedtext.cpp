/*
 * Shortens a text for display to a limit counted in UTF-16 units, with the ellipsis coming on top.
 */
#include "ui/kit/boundedtext.h"

namespace OstGui {

QString boundedText(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    int cut = maxChars;
    // A cut after a high surrogate would split a pair, so that unit goes as well. The test for cut
    // > 0 keeps a limit of 0 from reading index -1.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

} // namespace OstGui
