#include "logic/speakerlib/wbxdddfacadebuiltinlib.h"

namespace Tav {

WbxDddFacadeBuiltInLib::WbxDddFacadeBuiltInLib(SpeakerLibraryModel *model) : m_model(model) {}

WbxDddFacadeBuiltInLib::~WbxDddFacadeBuiltInLib() = default;

} // namespace Tav
