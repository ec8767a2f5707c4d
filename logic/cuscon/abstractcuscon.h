#pragma once

// What an editor or a watcher sees of one custom controller: its definition, its own values, the operations
// that change them and its states. GUI thread.

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"
#include "logic/cuscon/cusconstates.h"

#include <QObject>
#include <QSet>
#include <QVariant>

namespace Ost {
class Device;
}

namespace Tav::Cus {

class AbstractCusCon : public QObject
{
    Q_OBJECT
public:
    explicit AbstractCusCon(QObject *parent = nullptr) : QObject(parent) {}

    virtual const Ost::CusConDefinition &definition() const = 0;
    virtual const Ost::CusConValues &values() const = 0;
    virtual void setCtlValue(int index, const QVariant &value) = 0;
    virtual void setCtlBypass(int index, bool bypass) = 0;
    virtual void setBypass(bool bypass) = 0;
    virtual DefinitionState definitionState() const = 0;
    virtual ValueState valueState() const = 0;
    // The devices whose resource state flags a channel of control index for the control's kind.
    virtual QSet<Ost::Device *> overflowDevices(int index) const = 0;
    virtual Ost::Device *deviceByUniqueId(quint32 uniqueId) const = 0;

    int ctlCount() const { return definition().controls.size(); }
    Ost::CusConCtlType ctlType(int index) const { return definition().controls.at(index).type; }

Q_SIGNALS:
    void valuesLoaded();
    void deviceAddedToDefinition(Ost::Device *device);
    void overflowStateChanged();
};

} // namespace Tav::Cus
