#pragma once

// Loading of the application style: the style variables, the sheet with its variables and logical pixels
// substituted, the icon themes, and the shared item look. A live styling directory can replace any built-in
// file.

#include "logic/look/itemlook.h"

#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <utility>

class QBrush;
class QColor;
class QFont;
class QSize;
class QWidget;

namespace OstGui {

using StyleVariables = QVector<std::pair<QString, QString>>;

// The live styling directory; empty when none is used. Set once at start-up.
extern QString liveStyleDir;
// The variables last read, longest name first.
extern StyleVariables styleVariables;

// Start-up style set-up, before any window exists.
void setupApplicationStyle(const QString &liveStyleDirectory);
// Re-reads variables and files, installs them with a new icon provider, refreshes the shared item look and
// returns the sheet for the caller to set on its window.
QString loadStyleSheet(QWidget *widget);

bool hasLiveStyleDir();
// The file in the live styling directory when it holds one of that name, else the built-in ":/" + name.
QString styleFilePath(const QString &fileName);
bool hasCustomIcons();

// A style sheet or variables file of a live styling folder is refused past this: the built-in ones are some
// ten kB.
constexpr qint64 maxStyleFileBytes = qint64(1) << 20;

// Lines "@name = value" of a variables file; other lines are skipped. Sorted by decreasing name length.
StyleVariables parseStyleVariables(const QString &path);
// Reads the style file as UTF-8 and passes it through scaleLogicalPixels.
QString parseStyleSheet(const QString &fileName, QWidget *widget);
// Substitutes styleVariables (longest name first) and turns "<n>lpx" into dpiScaled(n) "px".
QString scaleLogicalPixels(QString sheet, QWidget *widget);

// The numbered badge icon (normal, active and disabled images).
QIcon indexBadgeIcon(int number, QWidget *widget);
QPixmap roundBadgePixmap(const QPen &pen, const QBrush &brush, const QSize &size, const QFont &font,
                         const QColor &textColour, const QString &text, int verticalTextOffset);

} // namespace OstGui
