/*
 * Keeps the editable preset of a beam-steered loudspeaker system in step with its database row,
 * its components and the speaker library. The preset is read from dsp.user_preset at construction,
 * and edits are written back through a short single-shot timer. A separate filter state records
 * whether optimised filters still fit: changed geometry, components or listener areas lower it,
 * and rewriting the outputs from the library resets it to Off. Output order comes from dspEntries,
 * which the stacks, limiters and context layout all follow. Without a DSP id there is no preset,
 * and much of the code tests for that.
 */
#include "logic/simulation/beamloudspeakersystemobject.h"

#include "core/binary/gx/presetcontext.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/filterstate.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/simulation/beampresetwriting.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/filterset.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QBuffer>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Tav {

// Changing one of these values makes optimised filters outdated; aboutToSetValue tests against the
// list. dsp.user_preset is not in it, so storing the preset does not lower the state.
const QStringList beamInvalidationKeys{
    QStringLiteral("dsp.device_type_id"), QStringLiteral("dsp.model_id"),    QStringLiteral("dsp.vendor_id"),
    QStringLiteral("ls.pos_x"),           QStringLiteral("ls.pos_y"),        QStringLiteral("ls.pos_z"),
    QStringLiteral("ls.dir_phi"),         QStringLiteral("ls.is_flipped"),   QStringLiteral("ls.cluster_setup"),
    QStringLiteral("calc.n_components_wo_baseframe"), QStringLiteral("calc.base_setup")};

namespace {

const QString beamObjectFiltersetTag = QStringLiteral("filterset-id");

const char *beamObjectStateName(int state)
{
    switch (state) {
    case Qem::Uninitialized:
        return "Uninitialized";
    case Qem::Off:
        return "Off";
    case Qem::UpToDate:
        return "UpToDate";
    case Qem::NeedRecompute:
        return "NeedRecompute";
    case Qem::NotReproducible:
        return "NotReproducible";
    case Qem::OldAlgorithm:
        return "OldAlgorithm";
    case Qem::NewAlgorithm:
        return "NewAlgorithm";
    }
    return "?";
}

const char *beamObjectCategoryName(int category)
{
    switch (Qem::DeviceCategory(category)) {
    case Qem::DeviceCategory::Amplifier:
        return "Amplifier";
    case Qem::DeviceCategory::SpeakerSystem:
        return "SpeakerSystem";
    case Qem::DeviceCategory::VirtualMatrix:
        return "VirtualMatrix";
    case Qem::DeviceCategory::SpeakerGroup:
        return "SpeakerGroup";
    case Qem::DeviceCategory::Amplifier2:
        return "Amplifier2";
    }
    return "?";
}

// The int of a device child: -1 when missing, 0 when it does not convert.
int beamObjectDeviceInt(const Ost::DPreset &preset, const QString &tag)
{
    const Ost::TreeItem *item = preset.deviceItem() ? preset.deviceItem()->findChild(tag) : nullptr;
    return item ? item->value().toInt() : -1;
}

// Rounds x to what the preset item of that tag can hold. Without a preset, or without properties
// for the tag, x comes back unchanged.
double beamObjectQuantized(double x, const Ost::DPreset *preset, const char *tag)
{
    const Ost::ItemProperties *type = preset ? preset->itemProperties(QLatin1String(tag)) : nullptr;
    return type ? Ost::quantizedValue(x, type) : x;
}

} // namespace

BeamLoudspeakerSystemObject::BeamLoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row)
    : AbstractBeamSystem(model, row)
{
    if (dspId() >= 0)
        initPreset();
}

BeamLoudspeakerSystemObject::~BeamLoudspeakerSystemObject()
{
    // The preset goes with its parent; it must not outlive the context it points to.
    if (m_beamPreset)
        m_beamPreset->setContext(nullptr);
    m_presetContext.reset();
}

// Loads the preset and throws ScenarioDataInconsistency, which passes on through the constructor,
// when the data cannot be decrypted or parsed or has a type that does not belong to the device.
// Until the type check has passed, the unique_ptr owns the preset; afterwards this object does, as
// its QObject parent.
void BeamLoudspeakerSystemObject::initPreset()
{
    qDebug() << "initPreset on BeamLoudspeaker...";
    const QByteArray stored = value(QStringLiteral("dsp.user_preset")).toByteArray();
    const QString invalid = QStringLiteral("Beam Preset %1 invalid").arg(name());
    QByteArray xml;
    try {
        xml = presetXmlFromStored(stored);
    } catch (const Ost::Exception &) {
        // A damaged cipher is as unreadable as XML that does not parse.
        throw ScenarioDataInconsistency(invalid);
    }
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<Ost::DPreset> preset;
    // An exception leaves the pointer null, so it ends in the same error as a reader that returns
    // nothing.
    try {
        preset = Ost::DPreset::readXml(&buffer, devicesModel()->repository());
    } catch (const Ost::Exception &) {
    }
    if (!preset)
        throw ScenarioDataInconsistency(invalid);
    const int expected = userPresetTypeIdForDeviceType(dspDeviceTypeId());
    if (preset->presetTypeId() != expected)
        throw ScenarioDataInconsistency(
            QStringLiteral("Unexpected Preset Type %1 in %2").arg(preset->presetTypeId()).arg(name()));
    m_beamPreset = preset.release();
    m_beamPreset->setParent(this);
    m_presetContext = std::make_shared<GxBin::PresetContext>(dspDeviceTypeId());
    // The layout is filled in before the preset gets the context, so the preset does not see an
    // empty division.
    applyDspLayoutToContext(dspEntries());
    m_beamPreset->setContext(m_presetContext);
    supplementDeviceSpec();

    m_storeTimer = new QTimer(this);
    m_storeTimer->setSingleShot(true);
    m_storeTimer->setInterval(100);
    // Connected only after the device identity was supplemented, so that write does not itself
    // start the store timer.
    connect(m_beamPreset, &Ost::DPreset::presetChanged, this, &BeamLoudspeakerSystemObject::presetEdited);
    connect(m_beamPreset, &Ost::DPreset::structureChanged, this, &BeamLoudspeakerSystemObject::presetEdited);
    connect(m_beamPreset, &Ost::DPreset::valueChanged, this, &BeamLoudspeakerSystemObject::onPresetValueChanged);
    // A pending store is held back while the preset is changing; the change signal that follows
    // starts the timer again.
    connect(m_beamPreset, &Ost::DPreset::presetAboutToChange, m_storeTimer, &QTimer::stop);
    connect(m_storeTimer, &QTimer::timeout, this, &BeamLoudspeakerSystemObject::storePreset);

    updatePresetModified();
    setWbxCompatible(computeWbxCompatible());
}

// Starting a running timer restarts it, so a burst of edits is stored once, 100 ms after the last:
// edits at 0, 60 and 120 ms give one store at about 220 ms.
void BeamLoudspeakerSystemObject::presetEdited()
{
    Q_EMIT somethingChanged(QStringLiteral("calc.preset_audio"));
    m_storeTimer->start();
}

// A changed name or colour does not affect the sound, so it is stored without the audio signal. An
// empty address counts as an audio change, since its tag matches neither.
void BeamLoudspeakerSystemObject::onPresetValueChanged(const Ost::TIAddr &address)
{
    const QString last = address.isEmpty() ? QString() : address.last().tag;
    if (last != QLatin1String("name") && last != QLatin1String("colour"))
        Q_EMIT somethingChanged(QStringLiteral("calc.preset_audio"));
    m_storeTimer->start();
}

void BeamLoudspeakerSystemObject::storePreset()
{
    if (!m_beamPreset)
        return;
    setValue(QStringLiteral("dsp.user_preset"), Ost::encryptPreset(m_beamPreset->toXml(), Ost::presetKeyText()));
}

// Does at once what the timer would have done later. The preset goes first, so that its value is
// set before the base class flushes. Without a preset there is no timer either.
void BeamLoudspeakerSystemObject::flushPending()
{
    if (m_storeTimer && m_storeTimer->isActive()) {
        m_storeTimer->stop();
        storePreset();
    }
    AbstractBeamSystem::flushPending();
}

// Only UpToDate is lowered: setting ls.pos_x turns it into NeedRecompute, while Off or
// NotReproducible stay as they are. The new value is not compared with the old one here.
void BeamLoudspeakerSystemObject::aboutToSetValue(const QString &key, const QVariant &value)
{
    AbstractBeamSystem::aboutToSetValue(key, value);
    if (dspFilterState() == Qem::UpToDate && beamInvalidationKeys.contains(key))
        setFilterState(Qem::NeedRecompute);
}

QVariant BeamLoudspeakerSystemObject::calcValue(const QString &name)
{
    if (name == QLatin1String("filterset"))
        return currentFilterset();
    return AbstractBeamSystem::calcValue(name);
}

// The filterset is kept in the preset, not in the row. Setting it rewrites the preset outputs and,
// if that succeeds, puts the filter state to Off.
QSet<QString> BeamLoudspeakerSystemObject::setCalcValue(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("filterset")) {
        setFilterset(value.toString());
        return {};
    }
    return AbstractBeamSystem::setCalcValue(name, value);
}

// Refines the stored state by the algorithm version in the preset, and only when it is UpToDate:
// version 5 gives OldAlgorithm, 6 UpToDate and 7 NewAlgorithm. A missing version reads -1 and so
// counts as old. Code that needs the unrefined state uses dspFilterState.
int BeamLoudspeakerSystemObject::filterState()
{
    if (!m_beamPreset)
        return Qem::Uninitialized;
    const int stored = dspFilterState();
    if (stored != Qem::UpToDate)
        return stored;
    const int version = beamObjectDeviceInt(*m_beamPreset, QStringLiteral("algorithm-version"));
    if (version < 6)
        return Qem::OldAlgorithm;
    return version > 6 ? Qem::NewAlgorithm : Qem::UpToDate;
}

bool BeamLoudspeakerSystemObject::isPresetWbxCompatible()
{
    return m_wbxCompatible;
}

bool BeamLoudspeakerSystemObject::hasVrndBoxSetup()
{
    const SetupDescription setup = clusterSetup();
    return !setup.id.isEmpty() && !setup.boxType.isEmpty() && !setup.internalFilter.isEmpty();
}

Ost::DPreset *BeamLoudspeakerSystemObject::dspPreset()
{
    return m_beamPreset;
}

// One id for each DSP in output order; equal ids are kept, as the position matters.
QVector<quint16> BeamLoudspeakerSystemObject::modelIds()
{
    QVector<quint16> ids;
    for (const DspEntry &entry : dspEntries())
        ids << entry.dsp.modelId;
    return ids;
}

// Compares the output items of the preset with the channels of all DSPs: two DSPs with 4 and 2
// channels expect 6 outputs. An empty text means no mismatch, and is also the answer when there is
// no preset or device item, so isDeviceSpecOkay is true then.
QString BeamLoudspeakerSystemObject::presetMismatch(Ost::DPreset *preset)
{
    if (!preset || !preset->deviceItem())
        return QString();
    const int got = preset->deviceItem()->childCount(QStringLiteral("output"));
    int expected = 0;
    for (const DspEntry &entry : dspEntries())
        expected += entry.dsp.channels.size();
    if (got == expected)
        return QString();
    return tr("Unexpected number of channels: got %1, expected %2").arg(got).arg(expected);
}

// Derives the state from the preset alone, ignoring the stored one. Algorithm id 3 gives Off
// before any blob is looked at. Otherwise only a readable blob whose fingerprint equals the digest
// of the present inputs gives UpToDate. An optimised system that was moved since therefore ends as
// NotReproducible here, not as NeedRecompute.
void BeamLoudspeakerSystemObject::refreshPresetState()
{
    if (!m_beamPreset) {
        setFilterState(Qem::Uninitialized);
        return;
    }
    setWbxCompatible(computeWbxCompatible());
    int state = Qem::NotReproducible;
    if (beamObjectDeviceInt(*m_beamPreset, QStringLiteral("algorithm-id")) == 3) {
        state = Qem::Off;
    } else if (const std::optional<Mom::BeamBlob> blob = beamBlob(*m_beamPreset)) {
        if (optimizerInputHash(*blob, devicesModel()->listenerObjectsModel()) == blob->inputFingerprint)
            state = Qem::UpToDate;
    }
    setFilterState(state);
}

// Even if the filterset stays the same, this rewrites the outputs, since other components can mean
// other channels.
void BeamLoudspeakerSystemObject::afterComponentsChanged()
{
    AbstractBeamSystem::afterComponentsChanged();
    selectFilterset(false);
}

bool BeamLoudspeakerSystemObject::isDeviceSpecOkay()
{
    return presetMismatch(m_beamPreset).isEmpty();
}

void BeamLoudspeakerSystemObject::componentValueChanged(const QString &)
{
    if (dspFilterState() == Qem::UpToDate)
        setFilterState(Qem::NeedRecompute);
}

// One matching component is enough, because the check covers the whole system; returning at once
// avoids cloning the preset again for the next match.
void BeamLoudspeakerSystemObject::recheckWbxCompatibility(const QStringList &componentIds)
{
    for (LoudspeakerComponentObject *component : componentObjects()) {
        if (componentIds.contains(component->componentType())) {
            setWbxCompatible(computeWbxCompatible());
            return;
        }
    }
}

// Lowers the state when a listener area used by the optimisation changes. Say the blob maps area 7
// to 1 (Silence): changing it gives NeedRecompute, removing it gives NotReproducible, as that
// input no longer exists. An area mapped to 2 (Ignore), or not in the map, has no effect.
// NeedRecompute is let through as well, so that a later removal can still lower it.
void BeamLoudspeakerSystemObject::invalidateForArea(ListenerAreaObject *area)
{
    const int state = dspFilterState();
    if (!area || (state != Qem::UpToDate && state != Qem::NeedRecompute))
        return;
    const std::optional<Mom::BeamBlob> blob = m_beamPreset ? beamBlob(*m_beamPreset) : std::nullopt;
    if (!blob) {
        qWarning().noquote() << "In" << name() << ": BeamBlob unreadable despite state" << beamObjectStateName(state);
        setFilterState(Qem::NotReproducible);
        return;
    }
    const auto it = blob->areaTypes.constFind(area->id());
    if (it == blob->areaTypes.cend() || it.value() == qint32(Mom::AreaType::Ignore))
        return;
    setFilterState(area->isRemoved() ? Qem::NotReproducible : Qem::NeedRecompute);
}

// Each branch ends in rebuildPreset, also when the filterset stays as it is. A filterset defined
// by the system description takes precedence over the first listed id, which is used only on
// request.
void BeamLoudspeakerSystemObject::selectFilterset(bool useFirstFiltersetId)
{
    const QString old = currentFilterset();
    const SpeakerSystemDescription description = systemDescription();
    if (description.definesFilterset())
        setFilterset(chosenFilterset());
    else if (useFirstFiltersetId && description.hasFiltersetIds())
        setFilterset(description.firstFiltersetId());
    else
        rebuildPreset();
    // Compared after the write, because setFilterset leaves a preset without a filterset item as
    // it is; the id then stays empty and no change is announced.
    if (currentFilterset() != old)
        Q_EMIT somethingChanged(QStringLiteral("calc.filterset"));
}

// This order decides which output index belongs to which channel, so code that pairs outputs with
// channels has to go through here. Reversal swaps whole components, while the DSPs inside one keep
// their order: A with two DSPs and B with one give A1, A2, B1, or from the bottom B1, A1, A2.
QVector<BeamLoudspeakerSystemObject::DspEntry> BeamLoudspeakerSystemObject::dspEntries()
{
    QVector<LoudspeakerComponentObject *> components = componentObjects();
    if (routesFromBottom())
        std::reverse(components.begin(), components.end());
    QVector<DspEntry> entries;
    for (LoudspeakerComponentObject *component : components) {
        const SpeakerComponentDescription description = component->componentDescription();
        for (const SpeakerComponentDescription::Dsp &dsp : description.dsps)
            entries.append({dsp, description.isSub});
    }
    return entries;
}

bool BeamLoudspeakerSystemObject::routesFromBottom()
{
    return !isGroundStacked() && systemDescription().isFlyingRoutedFromBottom;
}

// Flattens the DSPs into one channel list in output order. It throws when there are none, so the
// list of entries is known to be non-empty after a successful call.
BeamLoudspeakerSystemObject::DspDescription BeamLoudspeakerSystemObject::dspDescription()
{
    const QVector<DspEntry> entries = dspEntries();
    if (entries.isEmpty())
        throw ScenarioDataInconsistency(QStringLiteral("No DSP description for WEQ system %1").arg(name()));
    const QString filterset = currentFilterset();
    const SpeakerLibrary *library = speakerLibrary();
    DspDescription description;
    for (const DspEntry &entry : entries) {
        for (const SpeakerComponentDescription::DspChannel &channel : entry.dsp.channels) {
            ChannelEntry e;
            e.route = channel.route;
            e.filter = channel.filter;
            e.dac_out_dbu = channel.dacOutDbu;
            e.amp_gain = channel.ampGain;
            e.limiter = channel.limiter;
            // A null stack, as when there is no library, is not an error here;
            // channelFilterStacksFor turns it into a muted channel.
            e.stack = library ? library->resolveFilter(entry.dsp.packageId, channel.filter, filterset) : nullptr;
            e.isSub = entry.isSub;
            description.channels.append(e);
        }
    }
    description.adcInDbu = entries.first().dsp.adcInDbu;
    return description;
}

// Only the outputs of the first DSP get the offset of the device type: if it has 4 channels,
// outputs 0 to 3 get it and output 4 gets 0.
double BeamLoudspeakerSystemObject::outputDelayOffset(int outputIndex)
{
    const QVector<DspEntry> entries = dspEntries();
    const int first = entries.isEmpty() ? 0 : entries.first().dsp.channels.size();
    return outputIndex < first ? deviceTypeDelayOffset(systemDescription().dspTypeId) : 0.0;
}

QString BeamLoudspeakerSystemObject::currentFilterset()
{
    const Ost::TreeItem *device = m_beamPreset ? m_beamPreset->deviceItem() : nullptr;
    const Ost::TreeItem *item = device ? device->findChild(beamObjectFiltersetTag) : nullptr;
    return item ? item->value().toString() : QString();
}

// For category 3 the rules choose by the parts of the rigging; otherwise the cluster setup names
// the filterset.
QString BeamLoudspeakerSystemObject::chosenFilterset()
{
    const SpeakerSystemDescription description = systemDescription();
    if (description.systemCategory == 3) {
        QStringList partIds;
        for (const SystemPart &part : riggingSummary().parts)
            partIds << part.id();
        return selectFiltersetByRules(description, partIds);
    }
    return clusterSetup().filterset;
}

// The id is written only if the preset already has the item; the outputs are rebuilt in either
// case.
void BeamLoudspeakerSystemObject::setFilterset(const QString &id)
{
    if (m_beamPreset && m_beamPreset->deviceItem()->findChild(beamObjectFiltersetTag))
        m_beamPreset->deviceItem()->setChildValue(beamObjectFiltersetTag, id);
    rebuildPreset();
}

// Rewrites the outputs from the library, FIR stage included. If that raises a preset exception, it
// is logged and the state, context and compatibility flag keep their former values.
void BeamLoudspeakerSystemObject::rebuildPreset()
{
    if (!m_beamPreset)
        return;
    try {
        writeFiltersToPreset(*m_beamPreset, true);
    } catch (const Ost::Exception &error) {
        qCritical().noquote() << "Beam preset of" << name() << "not rebuilt:" << QString::fromUtf8(error.what());
        return;
    }
    // The library filters have replaced those of an optimisation, so the outputs no longer hold a
    // beam result.
    setFilterState(Qem::Off);
    applyDspLayoutToContext(dspEntries());
    // The outputs were just written from the library, so the comparison with a clone is not run.
    setWbxCompatible(true);
}

// Tests whether the preset still equals what the library would write now. A filterset other than
// the chosen one settles it before the costlier clone. The clone is then rewritten and compared
// with the real preset, leaving out the output tuning items. A clone that cannot be written counts
// as not compatible, and no preset as compatible.
bool BeamLoudspeakerSystemObject::computeWbxCompatible()
{
    if (!m_beamPreset)
        return true;
    if (systemDescription().definesFilterset() && currentFilterset() != chosenFilterset())
        return false;
    // Writing into a clone leaves the real preset unchanged and its store timer alone.
    std::unique_ptr<Ost::DPreset> clone(m_beamPreset->clone());
    try {
        writeFiltersToPreset(*clone, false);
    } catch (const Ost::Exception &) {
        return false;
    }
    // The clone has no FIR stage: the outputs' FIRs are not compared (the filter state tells whether those of
    // a beam optimisation still fit).
    if (clone->presetTypeId() != m_beamPreset->presetTypeId())
        return false;
    QList<Ost::TIAddr> patterns = presetOutputTuningPatterns(*m_beamPreset);
    patterns += Ost::TIAddr::patternsFromString(QStringLiteral("/device[0]/output[*]/fir[0]"));
    return clone->equalsExcept(*m_beamPreset, patterns);
}

// Fills in only a missing device identity; an existing one is kept. If writing it fails, this is
// logged and loading goes on.
void BeamLoudspeakerSystemObject::supplementDeviceSpec()
{
    Ost::TreeItem *item = Ost::identityItem(*m_beamPreset);
    // Vendor -1 (as a byte) and type 0.
    if (!item || !Ost::DeviceModelKey::fromTreeItem(item).isNull())
        return;
    const DeviceSpecMini mini = specMini();
    // Without DSP entries (a system the library does not describe) there is nothing to supplement it with.
    if (mini.modelIds.isEmpty())
        return;
    QStringList ids;
    for (quint16 id : mini.modelIds)
        ids << QString::number(id);
    qDebug().noquote() << "Supplementing device identity" << "(" + ids.join(QStringLiteral(", ")) + ")" << "on"
                       << QStringLiteral("DeviceObject(#%1,name=%2,%3)")
                              .arg(id())
                              .arg(name(), QLatin1String(beamObjectCategoryName(category())));
    try {
        mini.toModelKey().writeToTreeItem(item);
    } catch (const Ost::Exception &error) {
        qWarning().noquote() << "Device identity of" << name() << "not supplemented:" << error.what();
    }
}

// The context holds the channel count of each DSP, for example 4 and 2 for six outputs. With no
// entries the division becomes empty, but the former input level stays.
void BeamLoudspeakerSystemObject::applyDspLayoutToContext(const QVector<DspEntry> &entries)
{
    if (!m_presetContext)
        return;
    QVector<int> counts;
    for (const DspEntry &entry : entries)
        counts << entry.dsp.channels.size();
    m_presetContext->outDivision = counts;
    if (!entries.isEmpty())
        m_presetContext->adcInDbu = entries.first().dsp.adcInDbu;
}

QList<BeamLoudspeakerSystemObject::ChannelStackRecord> BeamLoudspeakerSystemObject::channelFilterStacks()
{
    return channelFilterStacksFor(m_beamPreset);
}

// Builds one stack per output, with its levels rounded to what the given preset can hold; a null
// preset leaves them unrounded.
QList<BeamLoudspeakerSystemObject::ChannelStackRecord>
BeamLoudspeakerSystemObject::channelFilterStacksFor(const Ost::DPreset *preset)
{
    const DspDescription description = dspDescription();
    const double offset = deviceTypeDelayOffset(systemDescription().dspTypeId);
    // Taking the first entry relies on dspDescription above, which has thrown if there is none.
    const int firstChannels = dspEntries().first().dsp.channels.size();
    const double adcInDbu = description.adcInDbu.value_or(
        Ost::AmplifierCharacteristic::lookup(dspDeviceTypeId(), 0).defaultGainDb());
    QList<ChannelStackRecord> records;
    for (int i = 0; i < description.channels.size(); ++i) {
        const ChannelEntry &channel = description.channels.at(i);
        if (!channel.stack) {
            // A channel without a library filter still gets a record, so that the list index stays
            // the output index. The last field marks it.
            auto muted = std::make_shared<ChannelFilterStack>();
            muted->mute();
            records.append({muted, channel.isSub, true});
            continue;
        }
        // A copy, because the settings below belong to this output and must not reach the stack
        // the library handed out.
        auto s = std::make_shared<ChannelFilterStack>(*channel.stack);
        const double l = i < firstChannels ? offset : 0.0;
        // The offset moves from the delay to the base delay and the sum stays the same: a delay of
        // 5 with an offset of 2 becomes 3 plus 2.
        s->setDelay(s->delay() - l);
        s->setBaseDelay(l);
        // 0 dBu is 0.7746 V. The preset holds volts, so the level is rounded as a voltage and
        // converted back: 20 dBu is 7.746 V, and if that were rounded to 7.7 V, the stack would
        // get about 19.95 dBu.
        const double volts = beamObjectQuantized(0.7746 * std::pow(10.0, channel.dac_out_dbu / 20.0), preset, "maxv");
        s->setDacOutDbu(20.0 * std::log10(volts / 0.7746));
        s->setAdcInDbu(adcInDbu);
        s->setExtGain(beamObjectQuantized(channel.amp_gain, preset, "extgain"));
        records.append({s, channel.isSub, false});
    }
    return records;
}

// Stacks and limiters both follow dspEntries, so equal positions in the two lists mean the same
// channel; a change to one loop must be made in the other too. rebuildPreset asks for the FIR
// stage, computeWbxCompatible does not.
void BeamLoudspeakerSystemObject::writeFiltersToPreset(Ost::DPreset &preset, bool withFirStage)
{
    ChannelStackList stacks;
    for (const ChannelStackRecord &record : channelFilterStacksFor(&preset))
        stacks.append(record.stack);
    if (withFirStage)
        stacks = toFirStacks(stacks);
    QVector<std::shared_ptr<SpeakerComponentDescription::Limiter>> limiters;
    for (const DspEntry &entry : dspEntries()) {
        for (const SpeakerComponentDescription::DspChannel &channel : entry.dsp.channels)
            limiters.append(channel.limiter);
    }
    writeBeamPresetOutputs(preset, stacks, limiters, specMini().toModelKey());
}

std::optional<Mom::BeamBlob> BeamLoudspeakerSystemObject::beamBlob(const Ost::DPreset &preset)
{
    return Mom::beamBlobOfPreset(preset);
}

// Collects the present inputs in the form the stored fingerprint was made from. The order of the
// parts enters the digest. A missing list, an unknown id or an object that is not a listener area
// yields no area, which the digest records as a failed lookup.
QByteArray BeamLoudspeakerSystemObject::optimizerInputHash(const Mom::BeamBlob &blob, ListenerObjectsModel *listeners)
{
    QVector<std::pair<double, QString>> parts;
    for (const SystemPart &part : riggingSummary().parts)
        parts.append({part.mount_angle, part.id()});
    const auto areaOf = [listeners](int id) -> std::optional<Mom::FingerprintArea> {
        const int row = listeners ? listeners->rowOfId(id) : -1;
        auto *area = row < 0 ? nullptr : qobject_cast<ListenerAreaObject *>(listeners->objectAt(row));
        if (!area)
            return std::nullopt;
        return Mom::FingerprintArea{area->objectType(), area->position(), area->vertexPositions()};
    };
    return Mom::optimizerInputFingerprint(position(), dirPhi(), parts, blob, areaOf);
}

// The qualified call goes straight to DeviceObject and skips the override in this class.
void BeamLoudspeakerSystemObject::updatePresetModified()
{
    DeviceObject::aboutToSetValue(QStringLiteral("dsp.user_preset"), QVariant());
}

// Signals only a real change, so callers can pass every new result without checking it first.
void BeamLoudspeakerSystemObject::setWbxCompatible(bool compatible)
{
    if (compatible == m_wbxCompatible)
        return;
    m_wbxCompatible = compatible;
    Q_EMIT presetWbxCompatibilityChanged(compatible);
}

// Lets a caller create this class through the base type. The constructor can throw
// ScenarioDataInconsistency, which then passes through the returned function.
BeamSystemMaker BeamLoudspeakerSystemObject::maker()
{
    return [](DevicesModel *model, const QSqlRecord &row) -> AbstractBeamSystem * {
        return new BeamLoudspeakerSystemObject(model, row);
    };
}

} // namespace Tav
