#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QString>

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
};

// The one instance the models and views read; OstGui::loadStyleSheet refreshes it. GUI thread only.
ItemLook &sharedItemLook();

} // namespace OstGui
