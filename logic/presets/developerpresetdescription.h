#pragma once

#include "core/preset/presetdescription.h"

namespace Tav {

// Description of the developer presets (types 6500, 2000, 6401, 4000): a changed value pulls dependent values
// along, lock flags bind values of several outputs, and some limits follow other values. A value that would
// be refused is refused before any rule runs, so the preset is then unchanged.
class DeveloperPresetDescription : public Ost::PresetDescription
{
public:
    using Ost::PresetDescription::PresetDescription;

    // Ost::IllegalItemData (or Ost::IllegalChildArraySizeError for an input type that leaves an input or lock
    // count outside its range) before anything changes.
    bool setValue(Ost::DPreset &preset, const Ost::TIAddr &address, const QVariant &value) override;
    // Outputs of descriptions whose inputs carry no type get chained crossover locks first.
    void setChildCount(Ost::DPreset &preset, const Ost::TIAddr &address, const QString &tag,
                       int count) override;
    QPair<double, double> valueLimits(const Ost::DPreset &preset, const Ost::TIAddr &address) override;
    // checkDeveloperPreset: the base reports, then those of the developer rules.
    QList<Ost::PresetErrorReport> check(const Ost::DPreset &preset) override;
    QList<Ost::TIAddr> extraAddresses(const Ost::TIAddr &address) override;

private:
    // lockFlags: the preset's present lock flags.
    void checkAcceptance(const Ost::DPreset &preset, const Ost::TIAddr &address, const QVariant &value,
                         const QList<Ost::TIAddr> &lockFlags) const;
};

} // namespace Tav
