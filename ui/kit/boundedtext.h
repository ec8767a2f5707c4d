#pragma once

// Texts from files shown whole in a window (a name in a rich-text summary, a title): laid out at once on the
// GUI thread, so that a name of megabytes would hold the window for minutes. They are cut where they are
// shown, whatever bound the file they come from had.

#include <QString>

namespace OstGui {

// More than any name the program writes (some dozen characters), less than a line of the widest window.
constexpr int maxShownTextChars = 200;

// The text when it is no longer than maxChars; else its first maxChars characters, a surrogate pair kept
// whole, and an ellipsis.
QString boundedText(const QString &text, int maxChars = maxShownTextChars);

} // namespace OstGui
