#pragma once

#include "core/preset/devicemodelkey.h"

#include <QRegularExpressionValidator>

namespace Tav {

// A line edit's rule for a device name or a preset name, following the type of the device being edited.
class DeviceStringValidator : public QRegularExpressionValidator
{
    Q_OBJECT

public:
    // Starts with the default preset-name rule.
    explicit DeviceStringValidator(QObject *parent = nullptr);

    // Mode 1: the preset-name rule of the key's device type; any other mode its device-name rule. Always
    // emits changed().
    void setDeviceType(const Ost::DeviceModelKey &key, int mode);
};

} // namespace Tav
