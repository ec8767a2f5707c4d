/*
 * Gives the facade base its constructor and destructor; it holds no state.
 */
#include "logic/speakerlib/wbxdddfacade.h"

namespace Tav {

WbxDddFacade::WbxDddFacade(QObject *parent) : QObject(parent) {}

WbxDddFacade::~WbxDddFacade() = default;

} // namespace Tav
