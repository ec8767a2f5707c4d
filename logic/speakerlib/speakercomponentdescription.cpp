/*
 * Reads one speaker component's JSON entry into a checked record and builds its composite radiator
 * as a future, once per filter setting. The constructor reads the DSP channels and then
 * test-builds, because the input routes can only be checked against the member count such a build
 * yields. A build walks the element tree recursively and throws at once for faults in the JSON,
 * while measurements may still be loading. As each radiator becomes available it gets its
 * placement, power limit and filter, and its parent then takes a clone. The JSON stays in the
 * record, and later builds read it again.
 */
#include "core/dsp/compositeradiator.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/measuredradiator.h"
#include "core/dsp/pistonradiator.h"
#include "core/preset/exception.h"
#include "core/preset/readyfutures.h"
#include "core/process/stoprequest.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <asyncfuture.h>

#include <algorithm>

#include <QLocale>
#include <QTimer>

namespace Tav {

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;

using RadiatorFuture = QFuture<std::shared_ptr<Ost::Radiator>>;

// Finished when every member is, canceled as soon as one is; without members canceled at once.
template <typename Result, typename Make>
QFuture<Result> whenAllFinished(const QVector<RadiatorFuture> &members, Make make)
{
    // An empty element list, or repeats whose counts are all 0, end here, so a test build fails
    // instead of yielding a speaker without radiators.
    if (members.isEmpty())
        return Ost::cancelledFuture<Result>();
    // Pistons are built at once: thousands of watchers for finished futures would only cost time.
    const auto finished = [](const RadiatorFuture &member) { return member.isFinished(); };
    if (std::all_of(members.cbegin(), members.cend(), finished)) {
        // A finished future may also be a canceled one, which holds no result, so this is settled
        // before make reads the members.
        const auto canceled = [](const RadiatorFuture &member) { return member.isCanceled(); };
        if (std::any_of(members.cbegin(), members.cend(), canceled))
            return Ost::cancelledFuture<Result>();
        return Ost::finishedFuture<Result>(make(members));
    }
    AsyncFuture::Combinator all = AsyncFuture::combine();
    for (const RadiatorFuture &member : members)
        all << member;
    // The lambda holds its own copy of the futures: the caller's list is local and gone by the
    // time the last member finishes.
    return all.subscribe([members, make]() { return make(members); }).future();
}

// A build whose members were ready at once is still delivered through the event loop, as a build in the
// background is: callers may connect to it after the call.
QFuture<Ost::CompositeRadiator> deliveredLater(const QFuture<Ost::CompositeRadiator> &ready)
{
    // Only a ready result needs the detour. An unfinished build ends through the event loop
    // anyway, and a canceled one is passed on as it is, so callers can meet a canceled future
    // right after the call.
    if (!ready.isFinished() || ready.isCanceled())
        return ready;
    // Copies of a QFutureInterface share one state, so the copy in the timer's lambda finishes the
    // future returned below.
    QFutureInterface<Ost::CompositeRadiator> later;
    later.reportStarted();
    // Fires when the calling thread next runs its event loop; until then the future stays
    // unfinished, even though the radiator exists.
    QTimer::singleShot(0, [later, ready]() mutable {
        // The caller may have canceled in the meantime. Both branches go on to reportFinished, so
        // that nobody waits for ever.
        if (later.isCanceled())
            later.reportCanceled();
        else
            later.reportResult(ready.result());
        later.reportFinished();
    });
    return later.future();
}

// Needs finished, uncanceled members. Each is cloned because result() hands out a pointer shared
// with every other holder of the future. List order is kept, so a member's index stays the
// position of its element.
void appendClones(Ost::CompositeRadiator &composite, const QVector<RadiatorFuture> &members)
{
    for (const RadiatorFuture &member : members)
        composite.addRadiator(member.result()->clone());
}

} // namespace

QVector<int> SpeakerComponentDescription::Dsp::channelRoutes() const
{
    QVector<int> routes;
    for (const DspChannel &channel : channels)
        routes.append(channel.route);
    return routes;
}

SpeakerComponentDescription::SpeakerComponentDescription() = default;

SpeakerComponentDescription::SpeakerComponentDescription(const Ost::JpObject &entry, const QString &packageId_,
                                                         const QString &componentId, const QString &packageFile,
                                                         SpeakerLibrary *library_)
    : library(library_)
{
    mechanics = MechanicsDescription(entry, packageId_, componentId, packageFile);
    referencePoint = Ost::jsonVec3(entry, QStringLiteral("reference_point"));
    filterSettings = Ost::jsonStringList(entry, QStringLiteral("filter_settings"));
    isSub = Ost::jsonBool(entry, QStringLiteral("is_sub"));
    radiatorCount = 0;
    json = entry;
    // The readers below depend on the fields set so far: readDsps looks names up under this
    // package id, and the test build uses json, filterSettings and the part id in mechanics.
    packageId = packageId_;
    dsps = readDsps(entry);
    testBuild();
    // Has to follow testBuild, which sets radiatorCount. Without filter settings nothing is built,
    // the count stays 0 and any route value is out of bounds.
    inputs = readInputs(entry);
}

QVector<SpeakerComponentDescription::Dsp> SpeakerComponentDescription::readDsps(const Ost::JpObject &entry) const
{
    QVector<Dsp> result;
    if (!entry.object.contains(QStringLiteral("dsps")))
        return result;
    for (const Ost::JpObject &d : Ost::toObjectList(Ost::jsonArray(entry, QStringLiteral("dsps")))) {
        Dsp dsp;
        dsp.modelId = Ost::jsonUInt16(d, QStringLiteral("model_id"));
        for (const Ost::JpObject &c : Ost::toObjectList(Ost::jsonArray(d, QStringLiteral("channels")))) {
            DspChannel channel;
            channel.filter = Ost::jsonString(c, QStringLiteral("filter"));
            const QString limiterName = Ost::jsonString(c, QStringLiteral("limiter"));
            // Without a library the limiter stays null and the check below throws, so an entry
            // with DSP channels cannot be read without one.
            channel.limiter = library ? library->limiter(packageId, limiterName) : nullptr;
            if (!channel.limiter)
                throw Ost::ConfigurationError(QStringLiteral("limiter"),
                                              QStringLiteral("Undefined limiter in DSP definition"));
            // There is no shortcut for "bypass" here, unlike in buildElement: the library alone
            // decides which names count as DSP filters.
            if (!library || !library->hasDspFilter(packageId, channel.filter))
                throw Ost::ConfigurationError(QStringLiteral("filter"),
                                              QStringLiteral("Undefined filter in DSP definition"));
            channel.route = Ost::jsonInt(c, QStringLiteral("route"));
            channel.dacOutDbu = Ost::jsonDouble(c, QStringLiteral("dac_out_dbu"));
            channel.ampGain = Ost::jsonDouble(c, QStringLiteral("amp_gain"));
            dsp.channels.append(channel);
        }
        // Left unset when the key is missing, which keeps "not given" apart from a level of 0 dBu.
        if (d.object.contains(QStringLiteral("adc_in_dbu")))
            dsp.adcInDbu = Ost::jsonDouble(d, QStringLiteral("adc_in_dbu"));
        dsp.packageId = packageId;
        result.append(dsp);
    }
    return result;
}

QVector<QVector<int>> SpeakerComponentDescription::readInputs(const Ost::JpObject &entry) const
{
    if (!entry.object.contains(QStringLiteral("inputs")))
        return {};
    return readRoutes(Ost::jsonArray(entry, QStringLiteral("inputs")), radiatorCount);
}

// The set of taken values spans all inputs, so a radiator belongs to one input at most. With 4
// radiators, [0, 1] and [2, 3] pass, while [0, 1] and [1, 2] throw at the second 1. A radiator
// that no input names is not reported.
QVector<QVector<int>> readRoutes(const Ost::JpArray &inputs, int radiatorCount)
{
    QVector<QVector<int>> routes;
    QSet<int> taken;
    for (const Ost::JpObject &input : Ost::toObjectList(inputs)) {
        const Ost::JpArray route = Ost::jsonArray(input, QStringLiteral("route"));
        QVector<int> values;
        for (const QJsonValue &v : route.array) {
            if (!v.isDouble())
                throw Ost::ConfigurationErrorJP(route.path, QStringLiteral("Expecting numbers"));
            const double number = v.toDouble();
            // Tested on the double, before the conversion, since converting a value outside the
            // range of int is undefined. In this negated form a NaN would fail as well.
            if (!(number >= 0.0 && number < radiatorCount))
                throw Ost::ConfigurationErrorJP(route.path, QStringLiteral("Route out of bounds"));
            const int value = int(number);
            if (taken.contains(value))
                throw Ost::ConfigurationErrorJP(route.path, QStringLiteral("Duplicate route"));
            taken.insert(value);
            values.append(value);
        }
        routes.append(values);
    }
    return routes;
}

// Builds every filter setting, so that a filter missing from just one of them shows when the
// component is read and not when a user picks that setting.
void SpeakerComponentDescription::testBuild()
{
    // The last build's radiators hold their measurements, so that the next filter setting finds them built.
    QFuture<Ost::CompositeRadiator> held;
    for (int i = 0; i < filterSettings.size(); ++i) {
        const RadiatorBuild build = buildSystemRadiator(i, true);
        elementNames = build.elementNames;
        // The continuations arrive through this thread's events; user input waits until the load is done.
        Ost::waitDeliveringEvents(build.radiator, QEventLoop::ExcludeUserInputEvents);
        // Faults in the JSON have already thrown from buildSystemRadiator with their own text; a
        // canceled future carries none, hence the general message.
        if (build.radiator.isCanceled())
            throw Ost::ConfigurationError(QStringLiteral("speaker_component"), QStringLiteral("Test build failed"));
        held = build.radiator;
        // Counts top-level members only: a piston repeated 3 times and one nested composite of 2
        // pistons give 4, not 5.
        radiatorCount = int(held.result().members().size());
    }
}

// spkFiles fills up while pistons are built, so the response files appear here only after a build
// has run.
QStringList SpeakerComponentDescription::referencedFiles() const
{
    return mechanics.referencedFiles() + spkFiles;
}

// Looks at the DSP channels only, not at the simulation filters that the elements name.
QSet<QString> SpeakerComponentDescription::filterAliases() const
{
    QSet<QString> aliases;
    for (const Dsp &dsp : dsps)
        for (const DspChannel &channel : dsp.channels)
            if (channel.filter.startsWith(QLatin1Char('$')))
                aliases.insert(channel.filter);
    return aliases;
}

QFuture<Ost::CompositeRadiator> SpeakerComponentDescription::buildRadiator(int filterSetting)
{
    return buildSystemRadiator(filterSetting, false).radiator;
}

// Throws on element 10001. The counter is passed by reference through the whole recursion, so
// nested repeats multiply: 200 copies of a composite holding 100 pistons would make 20200
// elements, as each composite counts too.
void SpeakerComponentDescription::countElement(int &madeElements) const
{
    if (++madeElements > maxElements)
        throw Ost::ConfigurationError(QStringLiteral("element (of component %1)").arg(mechanics.partId),
                                      QStringLiteral("more than %1 elements").arg(maxElements));
}

// Every top-level radiator adds one member and one name in the same step, so elementNames and the
// members of the composite share their indices. Keep the two appends together.
SpeakerComponentDescription::RadiatorBuild SpeakerComponentDescription::buildSystemRadiator(int filterSetting,
                                                                                            bool testMode)
{
    // Starts afresh with each build, so the element limit applies to each filter setting
    // separately.
    int made = 0;
    RadiatorBuild build;
    QVector<RadiatorFuture> members;
    const QString type = Ost::jsonString(json, QStringLiteral("type"));
    const Vec3 origin{0.0, 0.0, 0.0};
    if (type == QLatin1String("single_radiator")) {
        const Ost::JpObject element = Ost::jsonObject(json, QStringLiteral("element"));
        members.append(buildElement(element, filterSetting, testMode, origin, made));
        build.elementNames.append(Ost::jsonStringOr(element, QStringLiteral("name"), QStringLiteral("Speaker")));
    } else if (type == QLatin1String("composite_radiator")) {
        const QVector<Ost::JpObject> elements = Ost::toObjectList(Ost::jsonArray(json, QStringLiteral("elements")));
        for (int k = 0; k < elements.size(); ++k) {
            const Ost::JpObject &element = elements[k];
            // The default name counts from 1 over the list entries, not over the repeated copies:
            // the third entry is "3EL".
            const QString name = Ost::jsonStringOr(element, QStringLiteral("name"), QStringLiteral("%1EL").arg(k + 1));
            if (!element.object.contains(QStringLiteral("repeat"))) {
                members.append(buildElement(element, filterSetting, testMode, origin, made));
                build.elementNames.append(name);
                continue;
            }
            const Ost::JpObject repeat = Ost::jsonObject(element, QStringLiteral("repeat"));
            const int count = Ost::jsonInt(repeat, QStringLiteral("count"));
            const Vec3 shift = Ost::jsonVec3(repeat, QStringLiteral("shift"));
            // The first copy has j = 0 and stays at the element's own position. With a shift of
            // (0, 0, -0.2) and a count of 3 the offsets in z are 0, -0.2 and -0.4, and an element
            // "HF" yields HF1, HF2 and HF3.
            for (int j = 0; j < count; ++j) {
                members.append(buildElement(element, filterSetting, testMode,
                                            {shift[0] * j, shift[1] * j, shift[2] * j}, made));
                build.elementNames.append(name + QLocale().toString(j + 1));
            }
        }
    } else {
        throw Ost::ConfigurationError(QStringLiteral("type (of component %1)").arg(mechanics.partId),
                                      QStringLiteral("type \"%1\" not supported.").arg(type));
    }
    // Only the outermost composite is delivered later; nested ones hand back finished futures at
    // once, which keeps the short path in whenAllFinished open.
    build.radiator = deliveredLater(
        whenAllFinished<Ost::CompositeRadiator>(members, [](const QVector<RadiatorFuture> &done) {
            Ost::CompositeRadiator composite;
            appendClones(composite, done);
            return composite;
        }));
    return build;
}

// Builds one element with a counter of its own. The result does not pass through deliveredLater,
// so it may be finished on return.
QFuture<std::shared_ptr<Ost::Radiator>>
SpeakerComponentDescription::buildElementRadiator(const Ost::JpObject &element, int filterSetting, bool testMode,
                                                  const Vec3 &offset)
{
    int made = 0;
    return buildElement(element, filterSetting, testMode, offset, made);
}

// Works in two stages: the type decides how the bare radiator is made, then placement, power limit
// and filter are read in the same way for all types. A composite therefore needs its own power,
// impedance and filter keys besides those of its members.
QFuture<std::shared_ptr<Ost::Radiator>> SpeakerComponentDescription::buildElement(const Ost::JpObject &element,
                                                                                  int filterSetting, bool testMode,
                                                                                  const Vec3 &offset,
                                                                                  int &madeElements)
{
    countElement(madeElements);
    const QString subject = QStringLiteral("element (of component %1)").arg(mechanics.partId);
    const QString type = Ost::jsonString(element, QStringLiteral("type"));
    RadiatorFuture available;
    if (type == QLatin1String("piston")) {
        const QString file = Ost::jsonString(element, QStringLiteral("freq_resp_spk"));
        // Repeats and further filter settings come through here again with the same file, so it is
        // listed once.
        if (!spkFiles.contains(file))
            spkFiles.append(file);
        const double radius = Ost::jsonDouble(element, QStringLiteral("radius"));
        if (!library)
            throw Ost::ConfigurationError(file, QStringLiteral("cannot be opened"));
        auto piston = std::make_shared<Ost::PistonRadiator>(radius);
        // The cast only drops const from the pointer and copies nothing: the piston is given the
        // very object the library returned.
        piston->setSharedParameters(
            std::const_pointer_cast<Ost::MeasuredFilter>(library->readMeasuredFilter(packageId, file, 0)));
        available = Ost::finishedFuture<std::shared_ptr<Ost::Radiator>>(piston);
    } else if (type == QLatin1String("measured")) {
        const QString id = Ost::jsonString(element, QStringLiteral("measurement"));
        if (!library)
            throw Ost::ConfigurationError(QStringLiteral("measurement::%1").arg(id),
                                          QStringLiteral("Measurement is unknown"));
        const QFuture<MeasurementPtr> measurement = library->measurement(packageId, id, testMode);
        available = AsyncFuture::observe(measurement)
                        .subscribe([measurement, testMode, subject, id]() -> std::shared_ptr<Ost::Radiator> {
                            const MeasurementPtr data = measurement.result();
                            // A test build lets a missing measurement through and makes the
                            // radiator without data. Otherwise the throw happens inside the
                            // continuation, so callers of the build see a canceled future.
                            if (!data && !testMode)
                                throw Ost::ConfigurationError(subject,
                                                              QStringLiteral("Meaurement \"%1\" not known.").arg(id));
                            return std::make_shared<Ost::MeasuredRadiator>(data);
                        })
                        .future();
    } else if (type == QLatin1String("composite")) {
        QVector<RadiatorFuture> members;
        for (const Ost::JpObject &member : Ost::toObjectList(Ost::jsonArray(element, QStringLiteral("elements")))) {
            if (!member.object.contains(QStringLiteral("repeat"))) {
                // Members are placed in the frame of their composite, so they start from a zero
                // offset; the offset of the composite itself is added once, to its own position
                // below.
                members.append(buildElement(member, filterSetting, testMode, {0.0, 0.0, 0.0}, madeElements));
                continue;
            }
            const Ost::JpObject repeat = Ost::jsonObject(member, QStringLiteral("repeat"));
            const int count = Ost::jsonInt(repeat, QStringLiteral("count"));
            const Vec3 shift = Ost::jsonVec3(repeat, QStringLiteral("shift"));
            for (int j = 0; j < count; ++j)
                members.append(buildElement(member, filterSetting, testMode,
                                            {shift[0] * j, shift[1] * j, shift[2] * j}, madeElements));
        }
        // The members of a nested composite get no names and count as a single member one level
        // up. If one of them is canceled, so is this composite and everything above it.
        available = whenAllFinished<std::shared_ptr<Ost::Radiator>>(members, [](const QVector<RadiatorFuture> &done) {
            auto composite = std::make_shared<Ost::CompositeRadiator>();
            appendClones(*composite, done);
            return std::shared_ptr<Ost::Radiator>(composite);
        });
    } else {
        throw Ost::ConfigurationError(subject, QStringLiteral("Unknown type"));
    }

    const Vec3 place = Ost::jsonVec3Or(element, QStringLiteral("position"), {0.0, 0.0, 0.0});
    // With a position of (0, 0.1, 0), a shift of (0, 0, -0.2) and j = 2 the copy sits at (0, 0.1,
    // -0.4).
    const Ost::Point position{place[0] + offset[0], place[1] + offset[1], place[2] + offset[2]};
    Vec3 direction = Ost::jsonVec3Or(element, QStringLiteral("direction"), {0.0, 0.0, 0.0});
    for (double &angle : direction)
        angle *= radiansPerDegree;
    const double maxPower = Ost::jsonDouble(element, QStringLiteral("max_power_aes"));
    const double impedance = Ost::jsonDouble(element, QStringLiteral("impedance"));
    const QStringList filters = Ost::jsonStringList(element, QStringLiteral("filter"));
    // Each element lists one filter per filter setting, in the same order, so a single index
    // serves both lists.
    if (filters.size() != filterSettings.size())
        throw Ost::ConfigurationError(
            subject, QStringLiteral("%1 filters, but %2 filter_settings").arg(filters.size()).arg(filterSettings.size()));
    if (filterSetting < 0 || filterSetting >= filters.size())
        throw Ost::ConfigurationError(subject, QStringLiteral("filter setting %1 out of range").arg(filterSetting));
    const QString filterName = filters.at(filterSetting);
    Ost::FilterPtr filter;
    // "bypass" leaves the pointer null, and finish then sets no filter. Any other name has to
    // resolve here, so an unknown filter throws from the call itself and not later in a
    // continuation.
    if (filterName != QLatin1String("bypass")) {
        filter = library ? library->simulationFilter(packageId, filterName) : nullptr;
        if (!filter)
            throw Ost::ConfigurationError(subject, QStringLiteral("filter %1 is not defined").arg(filterName));
    }
    // Captures values and not this, so the record may be copied or destroyed while measurements
    // are still loading. It changes the radiator in place, which touches no other element because
    // each call of buildElement makes a new one.
    const auto finish = [available, direction, position, maxPower, impedance, filter]() {
        std::shared_ptr<Ost::Radiator> radiator = available.result();
        // Placement takes the second angle first: a direction of (30, 10, 0) is passed as 10, 30,
        // 0, each already in radians.
        radiator->placement = Ost::Placement(direction[1], direction[0], direction[2], position, false);
        // Power times impedance is the square of a voltage: 500 W into 8 ohms give a limit of
        // 4000.
        radiator->powerLimit = maxPower * impedance;
        if (filter)
            radiator->setFilter(filter);
        return radiator;
    };
    // Finishing right here spares a watcher for radiators that are ready. Cancellation is tested
    // first because finish reads the result.
    if (available.isFinished())
        return available.isCanceled() ? Ost::cancelledFuture<std::shared_ptr<Ost::Radiator>>()
                                      : Ost::finishedFuture<std::shared_ptr<Ost::Radiator>>(finish());
    return AsyncFuture::observe(available).subscribe(finish).future();
}

} // namespace Tav
