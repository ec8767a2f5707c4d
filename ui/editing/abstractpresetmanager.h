#pragma once

// The editors' one way to the Designer's preset manager: its working preset, the project's preset and
// measurement lists, and the hooks that wait for the working preset to be written.

#include "core/preset/vendorid.h"

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <functional>

namespace Ost {
struct AmplifierCharacteristic;
class DPreset;
} // namespace Ost
namespace Tav {
class MeasurementListModel;
class PresetListSqlModel;
class SignalFlowSim;
} // namespace Tav

namespace Kyr {

// Where the working preset came from: a list (null for the project's own) and its row there.
struct PresetAddr
{
    QObject *source = nullptr;
    int row = -1;

    bool operator==(const PresetAddr &other) const { return source == other.source && row == other.row; }
    bool operator!=(const PresetAddr &other) const { return !(*this == other); }
};

QDebug operator<<(QDebug debug, const PresetAddr &address);

} // namespace Kyr

Q_DECLARE_METATYPE(Kyr::PresetAddr)

class AbstractPresetManager : public QObject
{
    Q_OBJECT

public:
    explicit AbstractPresetManager(QObject *parent = nullptr);
    ~AbstractPresetManager() override;

    virtual Ost::DPreset *workingPreset() const = 0;
    virtual Tav::PresetListSqlModel *presetList() const = 0;
    virtual Kyr::PresetAddr workingPresetAddr() const = 0;
    virtual Tav::SignalFlowSim *signalFlowSim() const = 0;
    virtual Tav::MeasurementListModel *measurements() const = 0;
    virtual Ost::AmplifierCharacteristic *projectComponent() const = 0;

    // Runs the callback once no change of the working preset waits to be written.
    virtual void afterWorkingPresetSaved(const std::function<void()> &callback) = 0;
    // Once pending writes are saved: the ids of the project's measurements no output of any preset uses.
    virtual void findUnusedMeasurements(const std::function<void(QList<int>)> &callback) = 0;

Q_SIGNALS:
    void deviceTypeChanged(Ost::DeviceTypeId deviceTypeId);
    void projectLoaded();
};
