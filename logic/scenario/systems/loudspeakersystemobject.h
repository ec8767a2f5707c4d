#pragma once

// systems/: loudspeaker systems with their components, rigging and its checks, speaker groups, the virtual
// matrix that feeds them, filter states, the beam-system seam, and the devices model that makes the devices
// of every kind. Includes base/, listeners/ and devices/.

// A loudspeaker system placed in the room: a device row of category 1, its row of device_loudspeaker_system
// (alias "ls") and its component rows in line_array_component, each owned as a component object. It holds the
// system's keys, computed keys, mute and solo, and its component list: growing, shrinking, changing the setup
// or the base frame, keeping mount angles on allowed values and the routing from the virtual matrix in step.
// The base of the beam-steered system of the simulation. Owned by the devices model. GUI thread only.

#include "core/dsp/placement.h"
#include "logic/scenario/systems/riggabledeviceobject.h"
#include "logic/scenario/systems/riggingsummary.h"

#include <QIcon>
#include <QLineF>
#include <QMatrix4x4>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QVector3D>
#include <QVector>

#include <utility>

class QAction;

namespace Tav {

class APOActionManager;
class LoudspeakerComponentObject;
class SystemCalcContext;

class LoudspeakerSystemObject : public RiggableDeviceObject
{
    Q_OBJECT

public:
    class ComponentProxyImplementation : public ComponentProxy
    {
    public:
        explicit ComponentProxyImplementation(LoudspeakerComponentObject *component);
        Target target() const override;
        RiggableDeviceObject *owner() const override;

    private:
        QPointer<LoudspeakerComponentObject> m_component;
    };

    // The columns of "ls" a database of the file version holds: 10 up to version 0, then is_mute, auto_eq_id,
    // is_solo and is_flipped from versions 1, 5, 9 and 18.
    static QStringList lsColumns(int fileVersion);

    LoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row);
    ~LoudspeakerSystemObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    void afterValueSet(const QString &key, const QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    QSet<QString> setCalcValue(const QString &name, const QVariant &value) override;

    DeviceSpec deviceSpec() override;
    QStringList inputPortIds() override;
    QIcon icon() override;
    bool isPhysicalDevice() override;

    QString keyPrefix() override;
    SpeakerSystemDescription systemDescription() override;
    int componentCount() override;
    std::unique_ptr<ComponentProxy> componentProxy(int i) override;
    bool hasDeviceUniqueId() override;
    // Snapped by nearestAllowedAngle and set with the component's follow-up.
    double setComponentMountAngle(double angle, int i) override;
    bool isFlipped() override;

    // After the component list or the component types changed: reloads the routing.
    virtual void afterComponentsChanged();
    virtual bool isDeviceSpecOkay();
    // A component reported a changed key; runs before somethingChangedOnComponent.
    virtual void componentValueChanged(const QString &key);

    // The "ls" row.
    QVector3D position();
    float dirPhi();
    int pinpoint();
    int autoEqId();
    // -1 when the auto-EQ model holds no such object.
    int autoEqRow();
    QVariant lsColumnValue(int position);
    // The system's setup named by cluster_setup; an empty setup when none.
    SetupDescription clusterSetup();
    // System categories 3 and 4.
    bool hasOwnDsp();
    bool isEffectivelyMuted() const { return m_effectivelyMuted; }
    // Computes the flag again from the systems of the model; "calc.is_eff_mute" is announced when it changed.
    void updateEffectiveMute();
    RiggingSummary riggingSummary();
    // Makes the context anew from the library, the repository and deviceSpec, then hands it gain, placement
    // and component values.
    void configureAssembly(SystemCalcContext &context);
    // "Mute in Simulation", "Solo in Simulation".
    QList<QAction *> actions() const;
    bool isConflicting() const { return m_conflicting; }

    // The component list, read on first use.
    void ensureComponentsLoaded();
    LoudspeakerComponentObject *componentAt(int i);
    QVector<LoudspeakerComponentObject *> componentObjects();
    // -1 when not in the list.
    int componentIndex(const LoudspeakerComponentObject *component) const;
    LoudspeakerComponentObject *createComponentObject(const QSqlRecord &row);
    QMap<QString, int> componentTypeCounts() const;
    QVector<QPair<double, int>> componentValues() const;
    QVector<SystemPart> systemParts() const;
    // n components in all, the base frame counted.
    void setComponentCount(int n);
    void setBaseSetup(const QString &id);
    void applySetup(const RiggingSummary &summary);
    // The allowed angle of the connection from component i - 1 nearest to the angle; unchanged for component
    // 0 and for a connection without allowed angles.
    double nearestAllowedAngle(double angle, int i);
    // Throws Ost::DbTransactionFailed.
    void deleteComponentRows();
    // Inside the caller's transaction: the "ls" row and the component rows of an array hanging in the frame.
    void writeBaseSetupRows(const SpeakerSystemDescription &description, const FrameDescription &frame);

    // Run by a component after its part changed: carries the change down the array and re-routes it.
    void componentTypeFollowUp(LoudspeakerComponentObject *component);
    // Run by a component after its mount angle was set through setValue.
    void mountAngleFollowUp(LoudspeakerComponentObject *component);

    // Rigging geometry and pin point. With no weight at all nothing hangs: no centre of gravity (the
    // origin), no hanging angle, no pin-point choice.
    QMatrix4x4 transform();
    QLineF pointInFront(double d);
    QVector3D centreOfGravity(int from = 0);
    double totalWeight(int from = 0);
    // The origin when no component's description is found.
    QVector3D meanReferencePoint();
    // Zero for an index outside the components.
    QVector3D componentOffset(int n);
    QVector<float> pinPointDistances(const QVector3D &centre, const Ost::Placement &placement);
    // (-1, 0) when the base frame is not found or has no pin points.
    std::pair<int, float> nearestPinpoint();
    // In (-180, 180]; 0 when "ls.pinpoint" is no pin point of the base frame.
    double hangingAngle();
    void hangFromPinpoint();
    void updatePinpoint();
    void choosePinpoint();
    float pinpointDistance() const { return m_pinpointDistance; }
    // The rigging findings, in the order of the checks.
    DeviceWarnings warnings() override;

private:
    QSqlRecord &lsRow();
    // Placement i of the list, or the system's position for a list too short.
    Ost::Placement placementAt(const QVector<Ost::Placement> &placements, int i);
    bool hasWeight();
    void storeNearestPinpoint();
    void dropComponents();
    void updateConflict();
    bool computeEffectiveMute();
    void emitKeys(const QStringList &keys);

    QIcon m_icon;
    QIcon m_mutedIcon;
    APOActionManager *m_actions;
    bool m_effectivelyMuted = false;
    QVector<LoudspeakerComponentObject *> m_components;
    bool m_componentsLoaded = false;
    bool m_conflicting = false;
    bool m_cascading = false;
    float m_pinpointDistance = 0.0f;
};

} // namespace Tav
