/*
 * Fetches colours and the group icon from the shared item look at each call; nothing is kept here,
 * so callers get its current values.
 */
#include "logic/scenario/listeners/listenerlook.h"

#include "logic/look/itemlook.h"

namespace Tav {

QColor listenerBorderColour(bool active)
{
    const OstGui::ItemLook &look = OstGui::sharedItemLook();
    return active ? look.listenerObjectBorderActive : look.listenerObjectBorder;
}

QColor listenerCycleColour(int n)
{
    return OstGui::sharedItemLook().cycleColour(n);
}

QIcon listenerGroupIcon()
{
    return OstGui::sharedItemLook().iconNamed(QStringLiteral("objgroup32"));
}

} // namespace Tav
