/*
 * Represents one part of a loudspeaker system and keeps its acoustic model in step with its type.
 * Stored values are read by position from the row, and everything else about the part is looked up
 * in the speaker library on each call, with empty descriptions when there is no library. A new
 * type resets the filter setting, lets the owning system adjust neighbours and routes, and then
 * starts a model build. That build runs as a future whose result replaces the present model when
 * it finishes, unless it was cancelled in between.
 */
#include "logic/scenario/systems/loudspeakercomponentobject.h"

#include "core/dsp/compositeradiator.h"
#include "core/preset/exception.h"
#include "core/preset/readyfutures.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QDebug>
#include <QFutureWatcher>

namespace Tav {

// The order is fixed: the accessors below read by position, from component_type at 1 to
// filter_setting at 4. The system uses the same list for its SELECT, so a new column belongs at
// the end.
const QStringList &LoudspeakerComponentObject::columns()
{
    static const QStringList names{QStringLiteral("id"), QStringLiteral("component_type"),
                                   QStringLiteral("mount_angle"), QStringLiteral("gain"),
                                   QStringLiteral("filter_setting")};
    return names;
}

// Starts with an empty radiator and a cancelled future, so that acousticModel() can always be
// dereferenced and rebuildModel() has something to cancel on its first run.
LoudspeakerComponentObject::LoudspeakerComponentObject(LoudspeakerSystemObject *system, DevicesModel *model,
                                                       const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_system(system),
      m_acousticModel(std::make_shared<Ost::CompositeRadiator>()), m_build(Ost::cancelledFuture<Ost::CompositeRadiator>())
{
    rebuildModel();
}

LoudspeakerComponentObject::~LoudspeakerComponentObject()
{
    m_build.cancel();
}

// Nothing to do here, because the owning system deletes all its component rows in one statement by
// device id.
void LoudspeakerComponentObject::deleteRows() {}

void LoudspeakerComponentObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), QStringLiteral("line_array_component"));
}

QSqlRecord LoudspeakerComponentObject::loadRecord(const QString &)
{
    return QSqlRecord();
}

QStringList LoudspeakerComponentObject::dependentKeys(const QString &)
{
    return {};
}

void LoudspeakerComponentObject::aboutToSetValue(const QString &key, const QVariant &)
{
    // Goes back to 0 so that the new part does not inherit the setting chosen for the old one.
    // rebuildModel() passes this value to the build.
    if (key == QLatin1String("component_type"))
        setValue(QStringLiteral("filter_setting"), 0);
}

void LoudspeakerComponentObject::afterValueSet(const QString &key, const QVariant &)
{
    if (key == QLatin1String("component_type")) {
        if (m_system)
            m_system->componentTypeFollowUp(this);
        rebuildModel();
    } else if (key == QLatin1String("mount_angle")) {
        if (m_system)
            m_system->mountAngleFollowUp(this);
    }
}

QVariant LoudspeakerComponentObject::calcValue(const QString &name)
{
    if (name == QLatin1String("component_type_string"))
        return geometry().name;
    return QVariant();
}

QString LoudspeakerComponentObject::componentType()
{
    return valueAt(1).toString();
}

double LoudspeakerComponentObject::mountAngle()
{
    return valueAt(2).toDouble();
}

double LoudspeakerComponentObject::gain()
{
    return valueAt(3).toDouble();
}

int LoudspeakerComponentObject::filterSetting()
{
    return valueAt(4).toInt();
}

SpeakerLibrary *LoudspeakerComponentObject::library() const
{
    return m_system ? m_system->speakerLibrary() : nullptr;
}

// The component look-up comes first, so an id known both as component and as frame counts as a
// component. Without a library every part is unknown.
int LoudspeakerComponentObject::category()
{
    SpeakerLibrary *lib = library();
    const QString type = componentType();
    if (lib && lib->hasComponent(type))
        return 0;
    if (lib && lib->hasFrame(type))
        return 1;
    return 2;
}

SpeakerComponentDescription LoudspeakerComponentObject::componentDescription()
{
    SpeakerLibrary *lib = library();
    return lib ? lib->component(componentType()) : SpeakerComponentDescription();
}

bool LoudspeakerComponentObject::hasDescription()
{
    SpeakerLibrary *lib = library();
    return lib && lib->hasComponent(componentType()) && !lib->component(componentType()).mechanics.partId.isEmpty();
}

FrameDescription LoudspeakerComponentObject::frameDescription()
{
    SpeakerLibrary *lib = library();
    return lib ? lib->frameDescription(componentType()) : FrameDescription();
}

MechanicsDescription LoudspeakerComponentObject::geometry()
{
    switch (category()) {
    case 0:
        return componentDescription().mechanics;
    case 1:
        return frameDescription().mechanics;
    default:
        qWarning() << "Geometry requested for unknown LCO category";
        return MechanicsDescription();
    }
}

double LoudspeakerComponentObject::weight()
{
    return geometry().weight;
}

// The empty id is tested first because a frame yields an empty description, whose isSub alone
// would say nothing about the part.
bool LoudspeakerComponentObject::isNonSubComponent()
{
    const SpeakerComponentDescription description = componentDescription();
    return !description.mechanics.partId.isEmpty() && !description.isSub;
}

// The names contain the present index in the system's list, so a component has to be in that list
// already when its routes are made.
QStringList LoudspeakerComponentObject::inputPortIds()
{
    if (category() != 0 || !m_system)
        return {};
    return Qem::componentNodeId(m_system->componentIndex(this), componentDescription().inputs.size());
}

SystemPart LoudspeakerComponentObject::systemPart()
{
    SystemPart part;
    const SpeakerComponentDescription description = componentDescription();
    if (!description.mechanics.partId.isEmpty()) {
        part.description = description;
        part.gain = gain();
        part.filter_setting = filterSetting();
    } else {
        // Frames land here, and so do unknown parts, which get the empty frame. Gain 0 and filter
        // setting -1 are fillers; applySetup() does not copy them back for parts that are no
        // components.
        part.description = frameDescription();
        part.gain = 0.0;
        part.filter_setting = -1;
    }
    part.mount_angle = mountAngle();
    return part;
}

// applySetup() uses this to place many parts in a row and then updates the pin point once, instead
// of after each angle.
void LoudspeakerComponentObject::setMountAngle(double angle)
{
    storeValue(QStringLiteral("mount_angle"), angle);
    Q_EMIT somethingChanged(QStringLiteral("mount_angle"));
}

void LoudspeakerComponentObject::rebuildModel()
{
    // Cancelling first also disarms the earlier build's watcher: if it still reports, its handler
    // sees the cancelled future and leaves the model alone.
    m_build.cancel();
    SpeakerComponentDescription description = componentDescription();
    if (description.mechanics.partId.isEmpty()) {
        m_acousticModel = std::make_shared<Ost::CompositeRadiator>();
        return;
    }
    QFuture<Ost::CompositeRadiator> build;
    try {
        build = description.buildRadiator(filterSetting());
    } catch (const Ost::Exception &e) {
        qWarning() << "Cannot build the model of" << componentType() << ":" << e.what();
        m_build = Ost::cancelledFuture<Ost::CompositeRadiator>();
        return;
    }
    m_build = build;
    // The handler is connected before setFuture(), so that a build which is already finished is
    // not missed. As a child of this object the watcher cannot outlive it, and it deletes itself
    // after reporting.
    auto *watcher = new QFutureWatcher<Ost::CompositeRadiator>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, build] {
        watcher->deleteLater();
        // Checks the captured future, not m_build, which may belong to a newer build by now.
        // result() may only be asked for when there is one.
        if (build.isCanceled() || build.resultCount() < 1)
            return;
        try {
            m_acousticModel = std::make_shared<Ost::CompositeRadiator>(build.result());
        } catch (const std::exception &e) {
            qWarning() << "Building the model of" << componentType() << "failed:" << e.what();
        }
    });
    watcher->setFuture(build);
}

} // namespace Tav
