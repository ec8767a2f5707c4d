#include "logic/look/itemlook.h"

namespace OstGui {

ItemLook &sharedItemLook()
{
    static ItemLook look;
    return look;
}

} // namespace OstGui
