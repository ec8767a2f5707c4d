#pragma once

// A request to end the whole program early, made by a termination signal (Ctrl+C, kill, a hang-up). Long work
// asks for it at its safe points and ends there.

namespace Ost {

// Keeps the first signal number; false when a request was made before. Lock-free: a signal handler may call
// it.
bool requestStop(int signalNumber) noexcept;
// The signal that asked to stop, 0 before a request. Any thread.
int stopSignal() noexcept;

} // namespace Ost
