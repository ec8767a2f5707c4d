#include "logic/presets/devicestringvalidator.h"

#include "core/preset/tagcodes.h"
#include "logic/presets/devicetypes.h"

namespace Tav {

DeviceStringValidator::DeviceStringValidator(QObject *parent)
    : QRegularExpressionValidator(Ost::deviceStringPattern, parent)
{
}

void DeviceStringValidator::setDeviceType(const Ost::DeviceModelKey &key, int mode)
{
    const QRegularExpression re =
        mode == 1 ? presetNameRegex(key.deviceTypeId) : deviceNameRegex(key.deviceTypeId);
    // The base matches the whole text, and emits changed() only when the expression differs.
    const bool same = re == regularExpression();
    setRegularExpression(re);
    if (same)
        Q_EMIT changed();
}

} // namespace Tav
