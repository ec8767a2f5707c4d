#pragma once

// One row of line_array_component: a part of a loudspeaker system (a speaker component or a rigging frame) at
// its mount angle, with its gain and filter setting. The system creates, owns and drops these objects; the
// component resolves its part in the speaker library and keeps the acoustic model of a speaker component,
// rebuilt on the global thread pool whenever the part changes. Its model is the system's devices model, which
// is also its Qt parent. GUI thread only.

#include "core/dsp/compositeradiator.h"
#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/systems/riggingsummary.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Tav {

class DevicesModel;
class LoudspeakerSystemObject;

class LoudspeakerComponentObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    // id, component_type, mount_angle, gain, filter_setting.
    static const QStringList &columns();

    LoudspeakerComponentObject(LoudspeakerSystemObject *system, DevicesModel *model, const QSqlRecord &row);
    ~LoudspeakerComponentObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;
    void afterValueSet(const QString &key, const QVariant &value) override;
    QVariant calcValue(const QString &name) override;

    QString componentType();
    double mountAngle();
    double gain();
    int filterSetting();

    // 0 a speaker component of the library, 1 a rigging frame, 2 unknown.
    int category();
    // A copy; empty (no mechanics id) when the part is no speaker component.
    SpeakerComponentDescription componentDescription();
    // The part is a speaker component found in the library (its mechanics id is not empty).
    bool hasDescription();
    // A copy; the empty frame when the part is no rigging frame.
    FrameDescription frameDescription();
    // Of the component or the frame; a default one, with a warning, for an unknown part.
    MechanicsDescription geometry();
    double weight();
    // A speaker component not marked as a sub.
    bool isNonSubComponent();
    // "component.<i>" or "component.<i>.<j>" per input, i the present index; none unless a speaker component.
    QStringList inputPortIds();
    SystemPart systemPart();
    // Stores the angle and announces "mount_angle" even when unchanged, without the system's follow-up.
    void setMountAngle(double angle);
    // Cancels the running build and starts one for the present part.
    void rebuildModel();

    LoudspeakerSystemObject *system() const { return m_system; }
    // Empty until the first build finished.
    const Ost::CompositeRadiator &acousticModel() const { return *m_acousticModel; }
    // The running (or last) build.
    QFuture<Ost::CompositeRadiator> modelBuild() const { return m_build; }

private:
    SpeakerLibrary *library() const;

    QPointer<LoudspeakerSystemObject> m_system;
    std::shared_ptr<const Ost::CompositeRadiator> m_acousticModel;
    QFuture<Ost::CompositeRadiator> m_build;
};

} // namespace Tav
