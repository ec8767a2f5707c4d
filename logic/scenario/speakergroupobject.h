#pragma once

// A speaker group (category 3): several loudspeaker systems edited as one. A device row plus its member rows
// in device_group_devices; everything else it shows comes from its members, and what is written to it goes
// to them. Holds a group preset (never stored) mirrored into the members' presets. GUI thread only.

#include "logic/scenario/riggabledeviceobject.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QVector>

namespace Ost {
class DPreset;
class TIAddr;
} // namespace Ost

namespace Tav {

class LoudspeakerSystemObject;

class SpeakerGroupObject : public RiggableDeviceObject
{
    Q_OBJECT

public:
    class ComponentProxyImplementation : public ComponentProxy
    {
    public:
        ComponentProxyImplementation(SpeakerGroupObject *group, int index);
        Target target() const override;
        RiggableDeviceObject *owner() const override;

    private:
        QPointer<SpeakerGroupObject> m_group;
        int m_index;
    };

    SpeakerGroupObject(DevicesModel *model, const QSqlRecord &row);
    ~SpeakerGroupObject() override;

    bool isPermanent() const override;
    void deleteRows() override;
    void saveRows() override;
    QSqlQuery memberQuery(const QString &rel) override;
    QStringList memberColumns(const QString &rel) override;
    void afterValueSet(const QString &key, const QVariant &value) override;
    QVariant calcValue(const QString &name) override;

    QIcon icon() override;
    QString keyPrefix() override;
    SpeakerSystemDescription systemDescription() override;
    int componentCount() override;
    std::unique_ptr<ComponentProxy> componentProxy(int i) override;
    bool hasDeviceUniqueId() override;
    double setComponentMountAngle(double angle, int i) override;

    // In the order of the member relation; ids that name no loudspeaker system are skipped.
    QList<LoudspeakerSystemObject *> memberSystems();
    // Per member its preset; null for a member without one.
    QList<Ost::DPreset *> memberPresets();
    // Drops the former member connections and connects the present members.
    void connectMembers();
    Ost::DPreset *groupPreset() const { return m_groupPreset; }

Q_SIGNALS:
    void memberChanged(Tav::LoudspeakerSystemObject *lss, const QString &field);
    void mayBeDisplayedInPlotChanged();

private:
    void mirror(const Ost::TIAddr &address);
    void relayMemberKey(LoudspeakerSystemObject *member, const QString &key);
    void relayComponentKey();
    // The value all members share; invalid when they disagree or there are none.
    QVariant commonMemberValue(const QString &name);

    Ost::DPreset *m_groupPreset = nullptr;
    QList<QMetaObject::Connection> m_memberConnections;
    // The member rows were read or written: only then may a save replace them.
    bool m_membersKnown = false;
    bool m_memberReadFailed = false;
    bool m_eqSyncState = false;
    bool m_beamSyncState = false;
    bool m_mirroringSuspended = false;
    bool m_riggingRelaySuspended = false;
    bool m_memberRelaySuspended = false;
};

} // namespace Tav
