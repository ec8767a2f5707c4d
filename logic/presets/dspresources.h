#pragma once

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// FIR taps the device offers for the whole preset, by preset type, context device type and hardware features.
int firTapBudget(const Ost::DPreset &preset);

} // namespace Tav
