#pragma once

#include <complex>

namespace Ost {

// The response one output of a multi-way system should have, per angular frequency (rad/s); the FIR design
// asks for it from several threads at once. Targets are owned and destroyed as their concrete class: the
// destructor is protected so that deleting through this interface does not compile.
class CrossoverTarget
{
public:
    virtual std::complex<double> response(double omega) const = 0;

protected:
    CrossoverTarget() = default;
    CrossoverTarget(const CrossoverTarget &) = default;
    CrossoverTarget &operator=(const CrossoverTarget &) = default;
    ~CrossoverTarget() = default;
};

} // namespace Ost
