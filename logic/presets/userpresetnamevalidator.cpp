/*
 * Checks a typed preset name in two stages: the regular expression decides on form, then the
 * device's list decides on uniqueness. A new syncer or a newly retrieved list emits changed, so
 * that users of the validator ask again.
 */
#include "logic/presets/userpresetnamevalidator.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "logic/presets/devicetypes.h"

namespace Tav {

UserPresetNameValidator::UserPresetNameValidator(QObject *parent)
    : QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("[[:graph:]](?:[[:print:]]{0,20}[[:graph:]])?")), parent)
{
}

void UserPresetNameValidator::setPresetList(Ost::PresetListSyncer *syncer)
{
    if (syncer == m_syncer)
        return;
    // Without this, lists arriving at the former device would still trigger validation here.
    if (m_syncer)
        disconnect(m_syncer, nullptr, this, nullptr);
    m_syncer = syncer;
    if (syncer)
        connect(syncer, &Ost::PresetListSyncer::retrievedPresetList, this, &QValidator::changed);
    const QRegularExpression expression =
        syncer ? presetNameRegexForDevice(syncer->deviceComponentInfo())
               : QRegularExpression(QStringLiteral(
                     "[[:graph:]\\xc0-\\xff](?:[[:print:]\\xc0-\\xff]{0,20}[[:graph:]\\xc0-\\xff])?"));
    // The base signals only a different expression; the list is another anyway.
    const bool same = expression == regularExpression();
    setRegularExpression(expression);
    if (same)
        Q_EMIT changed();
}

QValidator::State UserPresetNameValidator::validate(QString &input, int &pos) const
{
    const State state = QRegularExpressionValidator::validate(input, pos);
    if (state != Acceptable || !m_syncer)
        return state;
    // The comparison is exact and case-sensitive. Intermediate rather than Invalid lets the user
    // type on, since "Live" may be taken while "Live 2" is free.
    for (const Ost::PresetInfoList::Entry &entry : m_syncer->presetList().firstOrEmpty())
        if (entry.name == input)
            return Intermediate;
    return Acceptable;
}

} // namespace Tav
