/*
 * Builds speaker systems and their setups from JSON and throws a configuration error when the
 * entries contradict each other or the library. A system reads its common fields, then those of
 * its category and, if hasOwnDsp() holds, its filtersets; last it checks that these define the
 * filter aliases its components need. Ids are expanded with the package id on reading and resolved
 * through the library, so the filtersets must be in the library before a system is built. Missing
 * components are tolerated at first: the queries drop them at each call.
 */
#include "core/preset/exception.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/wbxid.h"

namespace Tav {

namespace {

const QString undefinedFiltersetText = QStringLiteral("undefined filterset_id ");

SetupDescription::Element readSetupElement(const Ost::JpObject &object, const SpeakerLibrary *library,
                                           const QString &wbxId)
{
    SetupDescription::Element element;
    const QVector<double> direction = Ost::jsonNumbers(object, QStringLiteral("direction"));
    // Fewer than three numbers throw, further ones are ignored: [0, 90, 0, 5] is read as 0, 90, 0.
    if (direction.size() < 3)
        throw Ost::ConfigurationError(QStringLiteral("direction"),
                                      QStringLiteral("needs three elements (phi, theta, psi)"));
    element.direction = {direction[0], direction[1], direction[2]};
    element.componentId = expandOwnId(Ost::jsonString(object, QStringLiteral("component_id")), wbxId);
    // The component's own name serves as the default, so component_id has to be read and expanded
    // before element_name. Without a library the default is empty.
    const QString defaultName = library ? library->component(element.componentId).mechanics.name : QString();
    element.elementName = Ost::jsonStringOr(object, QStringLiteral("element_name"), defaultName);
    element.position = Ost::jsonVec3(object, QStringLiteral("position"));
    return element;
}

// Keeps the order of first appearance: adding A to A, B changes nothing, adding C gives A, B, C.
void appendOnce(QStringList &list, const QString &id)
{
    if (!list.contains(id))
        list.append(id);
}

} // namespace

// Component ids are not checked here, so a setup may name components that are not installed;
// isComplete() tells them apart later. A filterset, by contrast, must be known at once.
SetupDescription::SetupDescription(const Ost::JpObject &object, const QString &wbxId, const SpeakerLibrary *library)
{
    id = Ost::jsonString(object, QStringLiteral("setup_id"));
    filterset = expandOwnId(Ost::jsonStringOr(object, QStringLiteral("filterset"), QString()), wbxId);
    name = Ost::jsonString(object, QStringLiteral("name"));
    boxType = Ost::jsonStringOr(object, QStringLiteral("vrnd_box_type"), QString());
    internalFilter = Ost::jsonStringOr(object, QStringLiteral("vrnd_internal_filter"), QString());
    frame = Ost::jsonStringOr(object, QStringLiteral("vrnd_frame"), QString());
    for (const Ost::JpObject &element : Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("elements"))))
        elements.append(readSetupElement(element, library, wbxId));
    // A setup that names a filterset also fails without a library, as nothing could resolve the
    // name.
    if (!filterset.isEmpty() && !(library && library->hasFilterset(filterset)))
        throw Ost::ConfigurationError(QStringLiteral("setups"), undefinedFiltersetText + filterset);
}

// A setup without elements counts as complete, since no component is missing.
bool SetupDescription::isComplete(const SpeakerLibrary &library) const
{
    for (const Element &element : elements)
        if (!library.hasComponent(element.componentId))
            return false;
    return true;
}

// Gives one entry per DSP in element order and keeps duplicates: two elements of a component with
// models 5 and 7 give 5, 7, 5, 7.
QVector<quint16> SetupDescription::dspModelIds(const SpeakerLibrary &library) const
{
    QVector<quint16> ids;
    for (const Element &element : elements)
        for (const SpeakerComponentDescription::Dsp &dsp : library.component(element.componentId).dsps)
            ids.append(dsp.modelId);
    return ids;
}

// The setup's own filterset is the only candidate if it names one; otherwise all filtersets of the
// system are, so system.filtersetIds must be filled before the call. Each candidate has to define
// the union of the aliases of all elements: if one element needs a and another b, a filterset with
// only a fails, even if a second one has b.
void SetupDescription::checkFiltersetAliases(const SpeakerSystemDescription &system,
                                             const SpeakerLibrary &library) const
{
    QVector<Filterset> candidates;
    if (!filterset.isEmpty())
        candidates.append(library.filterset(filterset));
    else
        for (const QString &setId : system.filtersetIds)
            candidates.append(library.filterset(setId));
    QSet<QString> required;
    for (const Element &element : elements)
        required.unite(library.component(element.componentId).filterAliases());
    // A setup whose components need no alias passes without a filterset.
    if (!required.isEmpty() && candidates.isEmpty())
        throw Ost::ConfigurationError(QStringLiteral("setups"),
                                      QStringLiteral("Setup %1 needs to define filterset").arg(id));
    for (const Filterset &candidate : candidates)
        if (!candidate.definesAliases(required))
            throw Ost::ConfigurationError(QStringLiteral("filterset"),
                                          QStringLiteral("filterset %1 misses required alias").arg(candidate.id));
}

SpeakerSystemDescription::SpeakerSystemDescription(const Ost::JpObject &object, const QString &wbxId,
                                                   const QString &systemId, SpeakerLibrary *library_)
    : packageId(wbxId), id(systemId), library(library_)
{
    name = Ost::jsonString(object, QStringLiteral("name"));
    manufacturer = Ost::jsonString(object, QStringLiteral("manufacturer"));
    systemCategory = Ost::jsonInt(object, QStringLiteral("system_category"));

    // The setups check their filtersets against the library while they are built, so one bad setup
    // stops the whole system.
    const auto readSetups = [&] {
        const Ost::JpArray array = Ost::jsonArray(object, QStringLiteral("setups"));
        const QVector<Ost::JpObject> entries = Ost::toObjectList(array);
        if (entries.isEmpty())
            throw Ost::ConfigurationErrorJP(array.path, QStringLiteral("Define at least one setup"));
        for (const Ost::JpObject &entry : entries)
            setups.append(SetupDescription(entry, wbxId, library));
    };
    // The ids are stored even if the library lacks the component; componentIds() filters them when
    // asked.
    const auto readComponentIds = [&] {
        m_componentIds = readGlobalIdList(Ost::jsonArray(object, QStringLiteral("component_ids")), wbxId);
    };
    // The category decides which keys are read: 0 and 3 take component limits, frames and
    // components, 1 and 4 take setups, 2 takes components alone. Any other category keeps just the
    // common fields and skips the filtersets and final checks.
    switch (systemCategory) {
    case 0:
    case 3:
        nMaxComponents = Ost::jsonIntOr(object, QStringLiteral("n_max_components"), 1);
        nDefaultComponents = Ost::jsonIntOr(object, QStringLiteral("n_default_components"), 1);
        // Both counts default to 1, so a default of 4 without n_max_components throws, as 1 < 4.
        if (nMaxComponents < nDefaultComponents)
            throw Ost::ConfigurationError(QStringLiteral("n_default_components"),
                                          QStringLiteral("must be <= n_max_components"));
        m_frameIds = readGlobalIdList(Ost::jsonArray(object, QStringLiteral("frame_ids")), wbxId);
        readComponentIds();
        break;
    case 1:
    case 4:
        readSetups();
        mayFlip = Ost::jsonBoolOr(object, QStringLiteral("may_flip"), false);
        break;
    case 2:
        readComponentIds();
        mayFlip = Ost::jsonBoolOr(object, QStringLiteral("may_flip"), false);
        break;
    default:
        return;
    }
    // Systems that leave here are not checked for installed components or for aliases.
    if (!hasOwnDsp())
        return;

    // Without a library this list is empty, so any filterset named below is refused as undefined.
    const QStringList known = library ? library->filtersetIds() : QStringList();
    dspTypeId = Ost::jsonDeviceTypeId(object, QStringLiteral("dsp_type_id"));
    isFlyingRoutedFromBottom = Ost::jsonBoolOr(object, QStringLiteral("is_flying_routed_from_bottom"), false);
    if (object.object.contains(QStringLiteral("filterset_ids"))) {
        filtersetIds = readGlobalIdList(Ost::jsonArray(object, QStringLiteral("filterset_ids")), wbxId);
        for (const QString &setId : filtersetIds)
            if (!known.contains(setId))
                throw Ost::ConfigurationError(QStringLiteral("filterset_ids"), undefinedFiltersetText + setId);
    }
    // The filtersets of the rules join filtersetIds, so the alias check at the end covers them
    // too: ids A, B with rules for B and C give A, B, C.
    if (object.object.contains(QStringLiteral("filterset_rules"))) {
        if (systemCategory != 3)
            throw Ost::ConfigurationError(
                QStringLiteral("speaker_system"),
                QStringLiteral("filterset_rules unsupported for category %1").arg(systemCategory));
        for (const Ost::JpObject &entry :
             Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("filterset_rules")))) {
            FiltersetRule rule(entry);
            if (!known.contains(rule.useFilterset))
                throw Ost::ConfigurationErrorJP(entry.path, undefinedFiltersetText + rule.useFilterset);
            appendOnce(filtersetIds, rule.useFilterset);
            filtersetRules.append(rule);
        }
    }
    // These filtersets need no look at the known ids, as each setup checked its own when it was
    // built.
    for (const SetupDescription &setup : qAsConst(setups))
        if (!setup.filterset.isEmpty())
            appendOnce(filtersetIds, setup.filterset);

    // One complete setup is enough for category 4. Setups with missing components stay in the list
    // but are left out of the alias check, because their needs can't be determined.
    if (systemCategory == 4) {
        QStringList complete;
        for (const SetupDescription &setup : qAsConst(setups))
            if (library && setup.isComplete(*library))
                complete.append(setup.id);
        // Ids get into the list only with a library, so past this test the pointer is not null and
        // may be dereferenced.
        if (complete.isEmpty())
            throw Ost::ConfigurationError(QStringLiteral("speaker_system"),
                                          QStringLiteral("System %1 has no complete setup defined").arg(id));
        for (const QString &setupId : complete)
            setup(setupId).checkFiltersetAliases(*this, *library);
    } else {
        if (componentIds().isEmpty())
            throw Ost::ConfigurationError(QStringLiteral("speaker_system"),
                                          QStringLiteral("System %1 has no components defined").arg(id));
        // Runs last because it needs the final filtersetIds and the installed components.
        checkFiltersetAliases();
    }
}

// Asks the library at each call, so the result follows its present content. Order and duplicates
// stay as read.
QStringList SpeakerSystemDescription::componentIds() const
{
    QStringList ids;
    if (library)
        for (const QString &componentId : m_componentIds)
            if (library->hasComponent(componentId))
                ids.append(componentId);
    return ids;
}

QVector<SpeakerComponentDescription> SpeakerSystemDescription::componentDescriptions() const
{
    QVector<SpeakerComponentDescription> descriptions;
    // Needs no null test of its own: without a library componentIds() is empty and the loop
    // doesn't run.
    for (const QString &componentId : componentIds())
        descriptions.append(library->component(componentId));
    return descriptions;
}

QStringList SpeakerSystemDescription::frameIds() const
{
    QStringList ids;
    if (library)
        for (const QString &frameId : m_frameIds)
            if (library->hasFrame(frameId))
                ids.append(frameId);
    return ids;
}

// The first setup with the id wins; an unknown id gives a default setup, not an error.
SetupDescription SpeakerSystemDescription::setup(const QString &setupId) const
{
    for (const SetupDescription &s : setups)
        if (s.id == setupId)
            return s;
    return SetupDescription();
}

// When there are setups, the first one alone decides and rules are not looked at. A system that
// has only filterset_ids gives false.
bool SpeakerSystemDescription::definesFilterset() const
{
    if (!setups.isEmpty())
        return !setups.first().filterset.isEmpty();
    return !filtersetRules.isEmpty();
}

// Entry i belongs to filtersetIds[i]; without a library default entries keep the lists equally
// long.
QVector<Filterset> SpeakerSystemDescription::filtersetEntries() const
{
    QVector<Filterset> entries;
    for (const QString &setId : filtersetIds)
        entries.append(library ? library->filterset(setId) : Filterset());
    return entries;
}

// 255 stands for a system without a library.
quint8 SpeakerSystemDescription::vendorId() const
{
    return library ? quint8(library->packageInfo(packageId).vendorId) : quint8(255);
}

void SpeakerSystemDescription::checkFiltersetAliases() const
{
    QSet<QString> required;
    for (const SpeakerComponentDescription &component : componentDescriptions()) {
        required.unite(component.filterAliases());
        // Tested inside the loop so that the message names the first component that needs an
        // alias: if the first needs none and the second does, the second is reported.
        if (!required.isEmpty() && filtersetIds.isEmpty())
            throw Ost::ConfigurationError(
                QStringLiteral("speaker_system"),
                QStringLiteral("Using comp %1 without defining filtersets").arg(component.mechanics.partId));
    }
    for (const Filterset &entry : filtersetEntries())
        if (!entry.definesAliases(required))
            throw Ost::ConfigurationError(QStringLiteral("filterset"),
                                          QStringLiteral("filterset %1 misses required alias").arg(entry.id));
}

} // namespace Tav
