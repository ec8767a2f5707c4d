#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace OstGui {

// Looks of table and list items.
struct ItemLook
{
    QBrush highlightBrush{QColor(220, 255, 220)};
    QColor alertColour{Qt::red}; // text colour of flagged cells
    QColor weakColour{Qt::gray};
    std::vector<QIcon> indexIcons; // numbered badges; the icon at i shows i + 1
    QString selectionStyleSheet{
        QStringLiteral("QTableView { selection-background-color: #dcffdc; selection-color: black; }"
                       "QTableView:disabled { selection-background-color: #969696; }")};
    QIcon icon;
    QString text;
    int iconSize = 14;
    int activeIconSize = 14;

    // The colour cycle of new objects: colour n is the base colour turned by n hue steps.
    QColor colourCycleBaseColour{Qt::yellow};
    double colourCycleHueDistance = 97.5; // degrees
    // Borders of listener objects in their icons and views, normal and active (selected).
    QColor listenerObjectBorder{Qt::lightGray};
    QColor listenerObjectBorderActive{Qt::white};
    // The style's themed icon of a name; none without a style.
    std::function<QIcon(const QString &name)> iconLookup;

    QColor cycleColour(int n) const;
    // The style's icon of the name; an empty icon without a look-up.
    QIcon iconNamed(const QString &name) const;
};

// Colour n of a cycle that starts at the base colour and turns the hue by the distance (degrees) per step.
QColor cycleColour(const QColor &baseColour, double hueDistance, int n);

// A transparent pixmap of the size with the source painted in its centre.
QPixmap centeredPixmap(const QPixmap &source, const QSize &size);

// The one instance the models and views read; OstGui::loadStyleSheet refreshes it. GUI thread only.
ItemLook &sharedItemLook();

} // namespace OstGui
