#pragma once

// The question put before taking over a device's connection from another control unit.

class QWidget;

namespace Ost {
class Device;
}

// True when the user chose "Take Over"; false for Cancel, Escape or a closed box, and for no device.
bool askTakeOverConnection(Ost::Device *device, QWidget *parent);
