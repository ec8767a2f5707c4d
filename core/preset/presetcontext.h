#pragma once

// Supplies the values under the address root "context" and the device model for which presets are interpreted.
// Shared by presets through shared pointers; lives in the GUI thread with them.

#include "core/preset/devicemodelkey.h"
#include "core/preset/tiaddr.h"

#include <QObject>
#include <QVariant>

namespace Ost {

class PresetContext : public QObject
{
    Q_OBJECT

public:
    explicit PresetContext(QObject *parent = nullptr) : QObject(parent) {}

    // Receives the whole address, first element "context"; called only where contains() is true.
    virtual QVariant value(const TIAddr &address) const = 0;
    // Must not throw.
    virtual bool contains(const TIAddr &address) const = 0;
    // Vendor 255 (the null key) means no per-model limits apply.
    virtual DeviceModelKey deviceModelKey() const { return DeviceModelKey(); }

Q_SIGNALS:
    // With the whole address whenever a value the context defines changes.
    void valueChanged(const Ost::TIAddr &address);
};

} // namespace Ost
