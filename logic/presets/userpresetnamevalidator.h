#pragma once

#include "core/device/devices/presetlistsyncer.h"

#include <QPointer>
#include <QRegularExpressionValidator>

namespace Tav {

// A new user-preset name: the device's name rule, and not a name the device holds already (such a name can be
// typed but not confirmed). Re-validates when the device's preset list arrives again. GUI thread.
class UserPresetNameValidator : public QRegularExpressionValidator
{
    Q_OBJECT

public:
    explicit UserPresetNameValidator(QObject *parent = nullptr);

    // Not owned; null clears it.
    void setPresetList(Ost::PresetListSyncer *syncer);
    State validate(QString &input, int &pos) const override;

private:
    QPointer<Ost::PresetListSyncer> m_syncer;
};

} // namespace Tav
