/*
 * The pass-through case of splitting and joining: the empty split tells the caller to export the
 * preset itself, and the join returns its one part uncopied.
 */
#include "core/binary/abstractpresetpreprocessor.h"

#include "core/preset/exception.h"

namespace Ost {

AbstractPresetPreprocessor::~AbstractPresetPreprocessor() = default;

QList<DPreset *> TrivialPresetPreprocessor::preprocess(const DPreset &, const DeviceData &)
{
    return {};
}

DPreset *TrivialPresetPreprocessor::unprocess(const QList<DPreset *> &parts, const DeviceData &)
{
    if (parts.size() != 1)
        throw PresetUnprocessingError(parts.size(), QStringLiteral("Not Implemented"));
    return parts.first();
}

} // namespace Ost
