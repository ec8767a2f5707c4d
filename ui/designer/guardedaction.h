#pragma once

// A Designer action run so that a preset rule or writer failing inside it is logged and shown in a box rather
// than reaching the event loop, which would end the program. GUI thread only.

#include <functional>

class QWidget;

// True when the action ran through.
bool runGuardedAction(QWidget *parent, const std::function<void()> &action);
