/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "core/binary/presetbinaryfilemapperinterface.h"

namespace Ost {

PresetBinaryFileMapperInterface::~PresetBinaryFileMapperInterface() = default;

} // namespace Ost
