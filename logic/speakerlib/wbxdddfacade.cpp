#include "logic/speakerlib/wbxdddfacade.h"

namespace Tav {

WbxDddFacade::~WbxDddFacade() = default;

} // namespace Tav
