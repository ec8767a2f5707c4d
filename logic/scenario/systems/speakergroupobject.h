#pragma once

// A speaker group (category 3): several loudspeaker systems edited as one. A device row plus its member rows
// in device_group_devices; everything else it shows comes from its members, and what is written to it goes
// to them. Holds a group preset (never stored) mirrored into the members' presets. GUI thread only.

#include "logic/scenario/systems/riggabledeviceobject.h"

#include <QList>
#include <QVector2D>
#include <QMetaObject>
#include <QPointer>
#include <QVector>

#include <optional>

namespace Ost {
class DPreset;
class TIAddr;
} // namespace Ost

namespace Tav {

class LoudspeakerSystemObject;

// Two systems as a stereo pair, A the first member and B the last.
struct StereoPairGeometry
{
    QVector2D mid;
    QVector2D v; // pB - pA
    bool swapped = false;
    double phi = 0.0;             // degrees: where the pair faces
    std::optional<double> alpha;  // half the splay, for a symmetric pair only
};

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
    QSet<QString> setCalcValue(const QString &name, const QVariant &value) override;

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
    // One member's value of a member-derived key (without "calc.").
    QVariant memberValue(LoudspeakerSystemObject *member, const QString &name);
    static StereoPairGeometry stereoPairGeometry(LoudspeakerSystemObject *a, LoudspeakerSystemObject *b);
    void setStereoValue(const QString &name, double value);
    void updateEqSyncState();
    bool computeBeamSyncState();

Q_SIGNALS:
    void memberChanged(Tav::LoudspeakerSystemObject *lss, const QString &field);
    void mayBeDisplayedInPlotChanged();

private:
    void mirror(const Ost::TIAddr &address);
    void relayMemberKey(LoudspeakerSystemObject *member, const QString &key);
    void relayComponentKey();
    // The value all members share; invalid when they disagree or there are none.
    QVariant commonMemberValue(const QString &name);
    QVariant stereoValue(const QString &name);
    void copyInputEq(Ost::DPreset *source);
    void copyBeam(Ost::DPreset *source);
    void updateSyncStates();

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
