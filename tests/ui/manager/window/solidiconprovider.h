#pragma once

// Solid icons coloured by their name, so that a test sees which icon a cell or an action shows. The table
// suites install the same one, so the order in which they run does not matter.

#include "ui/kit/globalstyleparams.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace OstTest {

class SolidIconProvider : public GlobalStyleParams::IconProvider
{
public:
    QIcon icon(const QString &name, int, const QString &) override
    {
        QPixmap pixmap(2, 2);
        pixmap.fill(colourOf(name));
        return QIcon(pixmap);
    }
    QIcon speakerIcon() override { return {}; }
    QIcon indexIcon(int, bool) override { return {}; }

    static QColor colourOf(const QString &name) { return QColor::fromRgb(qHash(name) & 0xFFFFFF); }
};

} // namespace OstTest
