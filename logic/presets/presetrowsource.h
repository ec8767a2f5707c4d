#pragma once

#include <QString>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

struct XoverIdentity;

// The rows of a preset list as the preset rules read them; the project's preset list model implements it.
class PresetRowSource
{
public:
    virtual ~PresetRowSource() = default;

    virtual int presetRowCount() const = 0;
    virtual QString nameAt(int row) const = 0;
    // The row's parsed preset, owned by the source; null when its stored preset did not parse.
    virtual const Ost::DPreset *cachedPreset(int row) const = 0;
    // The crossover identity of the row's preset when the source keeps one; null makes the reader take it
    // from the preset.
    virtual const XoverIdentity *xoverIdentityAt(int row) const { return nullptr; }
};

} // namespace Tav
