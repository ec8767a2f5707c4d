/*
 * Keeps the DSP preset of an amplifier as a live object and answers which inputs feed its outputs.
 * The generic class reads the stored preset, watches it and writes it back after a short delay;
 * the two subclasses supply the context and the way from an output port to input addresses.
 * AmplifierObject looks these up in a base preset built from its DSP definition, Amplifier2Object
 * in its own preset. The free functions at the end start from any device, follow the routing of
 * its input ports back to the amplifiers and condense what they find into sources, classes and
 * input types.
 */
#include "logic/scenario/devices/amplifierobject.h"

#include "core/binary/presettreeutils.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/inputtype.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/ampmapping.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresetediting.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/abstractdevicesmodel.h"
#include "logic/scenario/devices/packagexoverlookup.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/devices/routingobject.h"
#include "logic/speakerlib/dsplibrary.h"

#include <QBuffer>
#include <QDebug>
#include <QTimer>

namespace Tav {

namespace {

constexpr int kDspUserPreset = 6;
// Each change restarts the timer, so a burst of changes less than 100 ms apart ends in a single
// write.
constexpr int kWatchDelayMs = 100;
// Assumed where a preset gives no valid value for an input type.
constexpr int kOffInputType = 16;

const QString kPresetAudio = QStringLiteral("calc.preset_audio");

// The section after the point as a port number of the accepted kinds; -1 when it is none.
int portNumber(const QString &portId, const QStringList &kinds, QString *kind)
{
    // "hwo.3" returns 3 and sets kind to "hwo"; "hwo.x" and a kind that is not accepted return -1
    // and leave kind untouched. A number such as -2 parses, so callers recognise a rejected name
    // by the empty kind, not by the sign of the result.
    const QStringList sections = portId.split(QLatin1Char('.'));
    if (sections.size() < 2 || !kinds.contains(sections.first()))
        return -1;
    bool ok = false;
    const int number = sections.at(1).toInt(&ok);
    if (!ok)
        return -1;
    *kind = sections.first();
    return number;
}

QVariant presetValue(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    // The invalid QVariant for a missing address reads as 0 through toInt; callers that must tell
    // the two apart check isValid.
    return preset.contains(address) ? preset.value(address) : QVariant();
}

} // namespace

AmplifierGenericObject::AmplifierGenericObject(AbstractDevicesModel *model, const QSqlRecord &row)
    : DeviceObject(model, row)
{
}

AmplifierGenericObject::~AmplifierGenericObject() = default;

// Brings the stored preset to life and starts to watch it. Without a DSP row there is neither
// preset nor timer, which the other methods have to allow for. A preset that does not read, or
// whose type does not fit the device type, ends in ScenarioDataInconsistency, which leaves the
// subclass constructor.
void AmplifierGenericObject::loadDspPreset()
{
    if (dspId() < 0)
        return;
    const Ost::DeviceConfigRepo *repository = devicesModel()->repository();
    try {
        // QBuffer works on this byte array itself, so the array needs a name and has to outlive
        // the reading.
        QByteArray xml = presetXmlFromStored(dspValue(kDspUserPreset).toByteArray());
        QBuffer buffer(&xml);
        m_dspPreset = Ost::DPreset::fromXml(&buffer, repository, this);
    } catch (const Ost::Exception &e) {
        qDebug() << "DSP preset of" << name() << "does not read:" << e.what();
        // A read error is turned into null, so that the check below reports it in the same way as
        // a reader that returned nothing.
        m_dspPreset = nullptr;
    }
    if (!m_dspPreset)
        throw ScenarioDataInconsistency(QStringLiteral("DSP Preset %1 invalid").arg(name()));
    if (m_dspPreset->presetTypeId() != userPresetTypeIdForDeviceType(dspDeviceTypeId()))
        throw ScenarioDataInconsistency(
            QStringLiteral("Unexpected Preset Type %1 in %2").arg(m_dspPreset->presetTypeId()).arg(name()));

    // The context is set and made ready before the watching connections exist, so what the preset
    // emits up to then starts no write-back.
    m_context = makeContext();
    m_dspPreset->setContext(m_context);
    contextReady();

    m_watchTimer = new QTimer(this);
    m_watchTimer->setSingleShot(true);
    m_watchTimer->setInterval(kWatchDelayMs);
    connect(m_dspPreset, &Ost::DPreset::presetChanged, this, &AmplifierGenericObject::onPresetChange);
    connect(m_dspPreset, &Ost::DPreset::structureChanged, this, &AmplifierGenericObject::onPresetChange);
    connect(m_dspPreset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
        // A change of ".../name" or ".../colour" is written back like any other but sends no audio
        // signal. An empty address has no last part to look at; it counts as audio-relevant.
        const QString tag = address.isEmpty() ? QString() : address.last().tag;
        if (tag != QLatin1String("name") && tag != QLatin1String("colour"))
            Q_EMIT somethingChanged(kPresetAudio);
        m_watchTimer->start();
    });
    // Keeps a waiting write from firing in the middle of a larger change; presetChanged or
    // structureChanged starts the timer again.
    connect(m_dspPreset, &Ost::DPreset::presetAboutToChange, m_watchTimer, &QTimer::stop);
    connect(m_watchTimer, &QTimer::timeout, this, &AmplifierGenericObject::writePresetBack);
    updatePresetModified();
}

void AmplifierGenericObject::onPresetChange()
{
    Q_EMIT somethingChanged(kPresetAudio);
    m_watchTimer->start();
}

void AmplifierGenericObject::writePresetBack()
{
    // flushPending gets here with the timer still running; without the stop the same state would
    // be written a second time.
    m_watchTimer->stop();
    setValue(QStringLiteral("dsp.user_preset"),
             Ost::encryptPreset(m_dspPreset->toXml(), Ost::presetKeyText()));
}

void AmplifierGenericObject::flushPending()
{
    // No timer exists for a device without a DSP row, and an idle one means that nothing waits to
    // be written.
    if (m_watchTimer && m_watchTimer->isActive())
        writePresetBack();
}

QIcon AmplifierGenericObject::icon()
{
    return QIcon(QStringLiteral(":/systemamp.png"));
}

bool AmplifierGenericObject::isPhysicalDevice()
{
    return true;
}

Ost::DPreset *AmplifierGenericObject::dspPreset()
{
    return m_dspPreset;
}

DbManager *AmplifierGenericObject::dspDefinition()
{
    DspLibrary *library = devicesModel()->dspLibrary();
    return library ? library->entryAt(library->rowOf(dspKeyText())) : nullptr;
}

// Builds a new base preset from the definition and hands it to the caller. The result is null when
// there is no definition, no preset list or no preset at the index.
std::unique_ptr<Ost::DPreset> AmplifierGenericObject::makeBaseForIndex(quint8 index)
{
    DbManager *definition = dspDefinition();
    if (!definition) {
        qCritical("makeBaseForIndex failed: No DSP definition");
        return nullptr;
    }
    // A definition with fewer presets than the index gives no base rather than an exception.
    PresetListSqlModel *presets = definition->presetListModel();
    std::unique_ptr<Ost::DPreset> base =
        presets && index < presets->presetRowCount() ? presets->presetAt(index, true) : nullptr;
    if (base)
        Rux::setUserPresetType(*base, devicesModel()->repository());
    return base;
}

void AmplifierGenericObject::updatePresetModified()
{
    // The qualified call goes to the DeviceObject version even where a subclass overrides
    // aboutToSetValue.
    DeviceObject::aboutToSetValue(QStringLiteral("dsp.user_preset"), QVariant());
}

// Takes an address as inputsOfOutputPort returns it. The address holds in the preset that
// inputPreset names, which is the base preset for one subclass and the device's own for the other.
int AmplifierGenericObject::inputClass(const Ost::TIAddr &inputAddress)
{
    Ost::DPreset *preset = inputPreset();
    if (!preset) {
        qWarning() << "Preset for" << name() << "misses itypepreset - can't determine InputClass";
        return 3;
    }
    // A missing "inputtype" becomes 0 here and still passes through the mapping for the user
    // input.
    const int type = presetValue(*preset, inputAddress.child(QStringLiteral("inputtype"))).toInt();
    return sourceClassOfInputType(inputTypeForUserInput(type, userInput()));
}

AmplifierObject::AmplifierObject(AbstractDevicesModel *model, const QSqlRecord &row)
    : AmplifierGenericObject(model, row)
{
    // Called here and not in the base constructor, because loadDspPreset uses makeContext and
    // contextReady, and virtual calls do not reach the subclass while its base is under
    // construction.
    loadDspPreset();
}

AmplifierObject::~AmplifierObject() = default;

std::shared_ptr<Ost::PresetContext> AmplifierObject::makeContext()
{
    return std::make_shared<UserPresetContext>();
}

void AmplifierObject::contextReady()
{
    // The first base is built directly, as the preset was loaded before the connection. That
    // connection is made ahead of the one to onPresetChange, and Qt calls slots in the order of
    // connecting, so the base is up to date when "calc.preset_audio" goes out.
    refreshBasePreset();
    connect(m_dspPreset, &Ost::DPreset::presetChanged, this, &AmplifierObject::refreshBasePreset);
}

void AmplifierObject::refreshBasePreset()
{
    auto *context = dynamic_cast<UserPresetContext *>(m_context.get());
    if (!context || !m_dspPreset)
        return;
    // The index comes from the user preset itself, so a replaced user preset may need another
    // base. A null result is passed on as well and takes the place of the former base.
    context->setBasePreset(makeBaseForIndex(basePresetIndex(*m_dspPreset).index));
}

// The preset is reached through the context as a QObject pointer and cast back. refreshBasePreset
// exchanges it at every presetChanged, so the pointer is not to be kept across one.
Ost::DPreset *AmplifierObject::basePreset()
{
    if (!m_dspPreset || !m_dspPreset->context())
        return nullptr;
    const QVariant base = m_dspPreset->context()->value(Ost::TIAddr{"context", "base-preset"});
    return qobject_cast<Ost::DPreset *>(base.value<QObject *>());
}

Ost::DPreset *AmplifierObject::effectivePreset()
{
    Ost::DPreset *base = basePreset();
    if (!base)
        return nullptr;
    // The user preset is applied to a clone, since the base itself is shared through the context.
    // On success the clone goes to the caller; when applying fails it is deleted here and null
    // returned.
    Ost::DPreset *patched = base->clone();
    try {
        Rux::applyToBasePreset(*m_dspPreset, *patched);
    } catch (const Rux::UserPresetError &e) {
        qWarning() << "Failed to build patched preset:" << e.what();
        delete patched;
        return nullptr;
    }
    return patched;
}

QVariant AmplifierObject::calcValue(const QString &name)
{
    // Falls back step by step for "device_type": the model name of the project, the name of its
    // device type, then the name derived from the project. Without a definition the answer is an
    // empty string, without project settings "?".
    if (name != QLatin1String("device_type"))
        return AmplifierGenericObject::calcValue(name);
    DbManager *definition = dspDefinition();
    if (!definition)
        return QString();
    ProjectSettings *settings = definition->projectSettings();
    if (!settings)
        return QStringLiteral("?");
    const QString modelName = settings->modelName();
    if (!modelName.isEmpty())
        return modelName;
    const QString typeName = deviceTypeName(projectDeviceTypeId(settings));
    if (!typeName.isEmpty())
        return typeName;
    return deviceTypeNameOfProject(settings);
}

QStringList AmplifierObject::inputPortIds()
{
    DbManager *definition = dspDefinition();
    if (!definition) {
        qWarning() << name() << "has no definition";
        return {};
    }
    const Ost::AmplifierCharacteristic characteristic =
        Ost::AmplifierCharacteristic::lookup(projectDeviceTypeId(definition->projectSettings()), 0);
    QStringList ports;
    // The number in the port name is the input type, not a running index: types 3 and 7 give
    // "hwi.3" and "hwi.7", from which sourceClassOfPort reads the classes 0 and 2.
    for (int type : characteristic.physicalInputTypes())
        ports << QStringLiteral("hwi.%1").arg(type);
    return ports;
}

QStringList AmplifierObject::outputPortIds()
{
    DbManager *definition = dspDefinition();
    if (!definition) {
        qWarning() << name() << "has no definition";
        return {};
    }
    const int deviceType = projectDeviceTypeId(definition->projectSettings());
    const Ost::AmplifierCharacteristic characteristic = Ost::AmplifierCharacteristic::lookup(deviceType, 0);
    QStringList ports;
    if (characteristic.allowsFewerOutputs()) {
        // The limit of the characteristic holds unless the preset description allows less. With a
        // limit of 4 and a clamped count of 3 the ports are "hwo.0" to "hwo.2"; without a
        // description all 4 are named.
        int count = characteristic.outputLimit();
        if (Ost::PresetDescription *description =
                userPresetDescriptionForDeviceType(devicesModel()->repository(), deviceType))
            count = qMin(clampOutputCount(*description, &characteristic), characteristic.outputLimit());
        for (int n = 0; n < count; ++n)
            ports << QStringLiteral("hwo.%1").arg(n);
    } else {
        for (int n = 0; n < characteristic.dacOutCount(); ++n)
            ports << QStringLiteral("amp.%1").arg(n);
    }
    return ports;
}

// Finds the output behind the port, reads its input type, splits that into component types and
// looks for an input of each type. All reading is done in the base preset.
QList<AmplifierGenericObject::InputOfOutput> AmplifierObject::inputsOfOutputPort(const QString &outputPortId)
{
    QString kind;
    const int n = portNumber(outputPortId, {QStringLiteral("amp"), QStringLiteral("hwo")}, &kind);
    if (n < 0 && kind.isEmpty()) {
        qWarning().noquote() << "Unsupported port type for AmplifierObject:" << name() << "/" << outputPortId
                             << " - not implemented!";
        return {};
    }
    Ost::DPreset *base = basePreset();
    if (!base) {
        qWarning() << "Preset for" << name() << "misses base - ignoring";
        return {};
    }
    // An "amp" port names the output directly, a "hwo" port goes through its output-map. If
    // hardware output 2 is mapped to 1, "hwo.2" reads the input type of output 1.
    int output = n;
    if (kind == QLatin1String("hwo")) {
        const Ost::TIAddr map{"device", Ost::TIAddr::Part("hardwareoutput"), n, "output-map"};
        output = base->contains(map) ? base->value(map).toInt() : -1;
    }
    // A hardware output mapped to "Off" (-1) has no output: -1 would address every output.
    const QString address = QStringLiteral("/device/output[%1]/inputtype").arg(output);
    if (output < 0 ||
        !base->contains(Ost::TIAddr{"device", Ost::TIAddr::Part("output"), output, "inputtype"})) {
        qWarning() << "Preset for" << name() << "lacks addr" << address;
        return {};
    }
    const QVariant value =
        base->value(Ost::TIAddr{"device", Ost::TIAddr::Part("output"), output, "inputtype"});
    const int outputType = value.isValid() ? value.toInt() : kOffInputType;
    // The position in this list serves as the input number, so it relies on the values coming in
    // the order of the inputs.
    const QVector<int> inputTypes =
        intValuesAt(*base, Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex(), "inputtype"}));
    QList<InputOfOutput> result;
    for (int type : componentInputTypeSet(outputType)) {
        // With inputs of the types 3, 5 and 4, the component type 4 is found at position 2 and
        // yields the path of input 2. A type without an input is skipped with a warning, and the
        // remaining ones are still returned.
        const int d = inputTypes.indexOf(type);
        if (d < 0) {
            qWarning() << "Inconsistent Preset:" << Ost::Inputtype(type) << "not found in inputs!";
            continue;
        }
        result << InputOfOutput(Ost::inputPath(d), type);
    }
    return result;
}

Ost::DPreset *AmplifierObject::inputPreset()
{
    // The addresses from inputsOfOutputPort were found in the base preset, so inputClass has to
    // read them there.
    return basePreset();
}

Amplifier2Object::Amplifier2Object(AbstractDevicesModel *model, const QSqlRecord &row)
    : AmplifierGenericObject(model, row)
{
    loadDspPreset();
}

Amplifier2Object::~Amplifier2Object() = default;

std::shared_ptr<Ost::PresetContext> Amplifier2Object::makeContext()
{
    const Ost::DeviceConfigRepo *repository = devicesModel()->repository();
    // A missing repository is passed on as null hardware parameters. The model key is set before
    // the context reaches the preset, which gets it in loadDspPreset after the return.
    auto context = std::make_shared<GlobalPresetContext>(repository ? repository->hwParams() : nullptr);
    context->setModelKey(specMini().toModelKey());
    return context;
}

QStringList Amplifier2Object::inputPortIds()
{
    QStringList ports;
    // The device type comes from the DSP row itself, so unlike AmplifierObject no definition is
    // needed.
    for (int type : Ost::AmplifierCharacteristic::lookup(dspDeviceTypeId(), 0).physicalInputTypes())
        ports << QStringLiteral("hwi.%1").arg(type);
    return ports;
}

QStringList Amplifier2Object::outputPortIds()
{
    QStringList ports;
    const int count =
        m_dspPreset ? m_dspPreset->childCount(Ost::TIAddr{"device"}, QStringLiteral("output")) : 0;
    for (int n = 0; n < count; ++n)
        ports << QStringLiteral("amp.%1").arg(n);
    return ports;
}

QString Amplifier2Object::presetMismatch(Ost::DPreset *preset)
{
    // An empty text stands for no mismatch, and a missing preset counts as such.
    if (!preset)
        return QString();
    const PackageXoverLookup lookup(devicesModel()->speakerLibrary());
    return lookup.containsAll(usedSpeakerPresetRefs(*preset)) ? QString() : tr("Missing speaker definition");
}

QList<AmplifierGenericObject::InputOfOutput> Amplifier2Object::inputsOfOutputPort(const QString &outputPortId)
{
    QString kind;
    const int n = portNumber(outputPortId, {QStringLiteral("amp")}, &kind);
    if (kind.isEmpty()) {
        qWarning().noquote() << "Unsupported port type for Amplifier2Object:" << name() << "/" << outputPortId
                             << " - not implemented!";
        return {};
    }
    // Each output names one input by its "input-ref". The value stays -1 without a preset or
    // without the address, and the check below then returns before m_dspPreset is used again.
    int input = -1;
    if (m_dspPreset) {
        const Ost::TIAddr ref{"device", Ost::TIAddr::Part("output"), n, "input-ref"};
        if (m_dspPreset->contains(ref))
            input = m_dspPreset->value(ref).toInt();
    }
    if (input < 0)
        return {};
    const QVariant value =
        presetValue(*m_dspPreset, Ost::TIAddr{"device", Ost::TIAddr::Part("input"), input, "inputtype"});
    const int type = value.isValid() ? value.toInt() : kOffInputType;
    QList<InputOfOutput> result;
    // All pairs share one input path and differ in the component type: an "input-ref" of 2 gives
    // input 2 once for each type. signalSourceSet later reduces them to one entry.
    for (int component : componentInputTypes(type))
        result << InputOfOutput(Ost::inputPath(input), component);
    return result;
}

Ost::DPreset *Amplifier2Object::inputPreset()
{
    return m_dspPreset;
}

// Follows each input port of the device back over its route to the amplifier output and collects
// the inputs that feed it. The result is keyed by amplifier, with one entry per pair.
QMultiMap<AmplifierGenericObject *, AmplifierGenericObject::InputOfOutput> signalSources(DeviceObject *device)
{
    QMultiMap<AmplifierGenericObject *, AmplifierGenericObject::InputOfOutput> sources;
    RoutingModel *routing = device ? device->devicesModel()->routingModel() : nullptr;
    if (!routing)
        return sources;
    for (const QString &port : device->inputPortIds()) {
        RoutingObject *route = routing->findRouting(device, port);
        auto *amplifier = route ? qobject_cast<AmplifierGenericObject *>(route->outDevice()) : nullptr;
        // All or nothing: a single port that is unrouted, or fed by something other than a
        // non-permanent amplifier with a DSP row, empties the whole result, including what earlier
        // ports had added.
        if (!amplifier || amplifier->isPermanent() || amplifier->dspId() < 0)
            return {};
        for (const auto &pair :
             amplifier->inputsOfOutputPort(route->value(QStringLiteral("out_port_id")).toString()))
            sources.insert(amplifier, pair);
    }
    return sources;
}

QVector<QPair<AmplifierGenericObject *, Ost::TIAddr>> signalSourceSet(DeviceObject *device)
{
    QVector<QPair<AmplifierGenericObject *, Ost::TIAddr>> set;
    const auto sources = signalSources(device);
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        // The component type is dropped here, so entries that differ in nothing else fall
        // together; the first one found keeps its place.
        const QPair<AmplifierGenericObject *, Ost::TIAddr> pair(it.key(), it.value().first);
        if (!set.contains(pair))
            set << pair;
    }
    return set;
}

QList<int> sourceClasses(const QVector<QPair<AmplifierGenericObject *, Ost::TIAddr>> &sources)
{
    QList<int> classes;
    for (const auto &source : sources)
        classes << source.first->inputClass(source.second);
    return classes;
}

int sourceMix(DeviceObject *device)
{
    const QList<int> classes = sourceClasses(signalSourceSet(device));
    // An empty list leaves here with 0 too, which matters because all_of below would hold for it
    // and give 2.
    if (!classes.contains(2) && !classes.contains(3))
        return 0;
    // Classes 0 and 0 gave 0 above; 2 and 2 give 2; 0 and 2, or any list with a 3, give 3.
    return std::all_of(classes.cbegin(), classes.cend(), [](int c) { return c == 2; }) ? 2 : 3;
}

QMultiMap<AmplifierGenericObject *, int> sourceInputTypes(DeviceObject *device)
{
    QMultiMap<AmplifierGenericObject *, int> types;
    const auto sources = signalSources(device);
    // Works on the full sources, not on the reduced set, so one amplifier can list the same type
    // several times. The types pass through the same user-input mapping as in inputClass.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        types.insert(it.key(), inputTypeForUserInput(it.value().second, it.key()->userInput()));
    return types;
}

} // namespace Tav
