/*
 * Carries the rows of dragged presets with a shared hold on their database, whose project settings
 * supply the model name for the text and the device type for the comparison.
 */
#include "logic/persistence/xoverpresetmimedata.h"

#include "core/device/devices/device.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/projectsettings.h"

#include <QStringList>

namespace Tav {

namespace {

ProjectSettings *settingsOf(const std::shared_ptr<AbstractPresetDb> &database)
{
    return database ? database->projectSettings() : nullptr;
}

} // namespace

XoverPresetMimeData::XoverPresetMimeData(std::shared_ptr<AbstractPresetDb> database, const QVector<int> &rows)
    : m_database(std::move(database)), m_rows(rows)
{
    QStringList numbers;
    for (int row : m_rows)
        numbers << QString::number(row);
    // The constructor's parameter has been moved from by now, so the member must be asked.
    ProjectSettings *settings = settingsOf(m_database);
    setText(QStringLiteral("<Xover-Presets \"%1\": %2>")
                .arg(settings ? settings->modelName() : QString(), numbers.join(QStringLiteral(", "))));
}

XoverPresetMimeData::~XoverPresetMimeData() = default;

bool XoverPresetMimeData::isForDeviceType(const Ost::Device *device) const
{
    if (!device)
        return false;
    ProjectSettings *settings = settingsOf(m_database);
    // Without settings, or with a value that is no number, the id is 0 and is compared as such.
    const int deviceTypeId = settings ? settings->value(QStringLiteral("device_type_id")).toInt() : 0;
    return deviceTypeId == int(device->deviceTypeId());
}

} // namespace Tav
