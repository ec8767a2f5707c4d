/*
 * Works out the DSPs and output channels of one speaker system and lists the angle combinations
 * its joints allow. The constructor goes from description to DSP entries to channels, each step
 * reading the result of the one before. Placement and part angles can be set afterwards without
 * rebuilding the channels. For the angle search, splayOptions() yields combinations of candidate
 * indexes and jointAngleChoices() the angles to choose from, both running from the top joint
 * downwards.
 */
#include "logic/speakerlib/systemcalccontext.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/presetitemutils.h"
#include "logic/presets/devicetypes.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <algorithm>
#include <cmath>

namespace Tav {

namespace {

// The voltage at 0 dBu, used in both directions of the conversion so that only the rounding in
// between changes a level.
constexpr double dbuReferenceVolts = 0.7746;

// The value after a round trip through the item's binary form; unchanged without the item.
double roundedTo(double value, const Ost::ItemProperties *type)
{
    return type ? Ost::quantizedValue(value, type) : value;
}

} // namespace

SystemCalcContext::SystemCalcContext(const SpeakerLibrary *library, const Ost::DeviceConfigRepo *repository,
                                     const Identity &identity)
    : m_library(library), m_repository(repository), m_identity(identity)
{
    if (m_library)
        m_description = m_library->speakerSystem(m_identity.systemType);
    // The order matters: the DSP entries read the description, and the channels read the DSP
    // entries.
    m_dspEntries = buildDspEntries();
    m_channels = buildChannelEntries();
    m_componentValues = ComponentValues(partCount(), qMakePair(0.0, 0));
}

void SystemCalcContext::setPlacement(const QVector3D &position, double dirPhi, bool flipped)
{
    m_position = position;
    m_dirPhi = dirPhi;
    m_flipped = flipped;
}

// Surplus angles are ignored and missing ones leave the old value: two angles for three parts
// change parts 0 and 1 only.
void SystemCalcContext::setPartAngles(const std::vector<double> &angles)
{
    const int n = std::min(int(angles.size()), partCount());
    for (int i = 0; i < n; ++i)
        m_identity.components[i].second = angles[std::size_t(i)];
}

QString SystemCalcContext::partId(int i) const
{
    return i >= 0 && i < partCount() ? m_identity.components[i].first : QString();
}

QStringList SystemCalcContext::partIds() const
{
    QStringList ids;
    ids.reserve(partCount());
    for (const auto &part : m_identity.components)
        ids.append(part.first);
    return ids;
}

double SystemCalcContext::partAngle(int i) const
{
    return i >= 0 && i < partCount() ? m_identity.components[i].second : 0.0;
}

// An index out of range reaches the library as an empty id. The same part id is used for
// components, mechanics and frames, so the caller must know which kind of part sits at i.
SpeakerComponentDescription SystemCalcContext::componentAt(int i) const
{
    return m_library ? m_library->component(partId(i)) : SpeakerComponentDescription();
}

MechanicsDescription SystemCalcContext::mechanicsAt(int i) const
{
    return m_library ? m_library->mechanics(partId(i)) : MechanicsDescription();
}

FrameDescription SystemCalcContext::frameAt(int i) const
{
    return m_library ? m_library->frameDescription(partId(i)) : FrameDescription();
}

SetupDescription SystemCalcContext::clusterSetup() const
{
    return m_description.setup(m_identity.clusterSetup);
}

double SystemCalcContext::componentGain(int i) const
{
    return i >= 0 && i < m_componentValues.size() ? m_componentValues[i].first : 0.0;
}

int SystemCalcContext::componentFilterSetting(int i) const
{
    return i >= 0 && i < m_componentValues.size() ? m_componentValues[i].second : 0;
}

// The description's flag alone is not enough: the system must also be a component array whose top
// frame has category 0. This therefore never holds together with isStackedOrFixed().
bool SystemCalcContext::isFlyingRoutedFromBottom() const
{
    return m_description.isFlyingRoutedFromBottom && m_description.isComponentArray()
           && topFrame().frameCategory == 0;
}

bool SystemCalcContext::isStackedOrFixed() const
{
    return !m_description.isComponentArray() || topFrame().frameCategory != 0;
}

QVector<SystemCalcContext::DspEntry> SystemCalcContext::buildDspEntries() const
{
    QStringList ids = partIds();
    // Signal order runs against part order here: parts A, B, C give the DSPs of C, then B, then A.
    // The DSPs within one part keep their order.
    if (isFlyingRoutedFromBottom())
        std::reverse(ids.begin(), ids.end());
    QVector<DspEntry> entries;
    if (!m_library)
        return entries;
    for (const QString &id : qAsConst(ids)) {
        const SpeakerComponentDescription component = m_library->component(id);
        for (const SpeakerComponentDescription::Dsp &dsp : component.dsps)
            entries.append({dsp, component.isSub});
    }
    return entries;
}

// Gives one entry per DSP channel, in DSP order, or none at all without a library or preset
// description.
QVector<SystemCalcContext::ChannelEntry> SystemCalcContext::buildChannelEntries() const
{
    QVector<ChannelEntry> channels;
    const int type = m_description.dspTypeId;
    const Ost::PresetDescription *preset = presetDescriptionForDeviceType(m_repository, type);
    if (!preset || !m_library)
        return channels;
    const Ost::ItemProperties *maxv = preset->itemProperties(QStringLiteral("maxv"));
    const Ost::ItemProperties *extGain = preset->itemProperties(QStringLiteral("extgain"));
    // Only the channels of the first DSP get the base delay. With two DSPs of two channels each, i
    // = 0 and 1 get it, 2 and 3 get 0.
    const int firstEntryChannels = m_dspEntries.isEmpty() ? 0 : m_dspEntries.first().dsp.channels.size();
    const double defaultAdcIn = Ost::AmplifierCharacteristic::lookup(type, 0).defaultGainDb();
    int i = 0;
    for (const DspEntry &entry : m_dspEntries) {
        for (const SpeakerComponentDescription::DspChannel &channel : entry.dsp.channels) {
            const std::shared_ptr<ChannelFilterStack> filter =
                m_library->resolveFilter(entry.dsp.packageId, channel.filter, QString());
            if (filter) {
                // Works on a copy, because the resolved filter is held by a shared pointer and
                // must not take on this channel's settings.
                auto stack = std::make_shared<ChannelFilterStack>(*filter);
                const double base = i < firstEntryChannels ? deviceTypeDelayOffset(type) : 0.0;
                // Moves the base part out of the delay without changing the sum: a delay of 5 with
                // a base of 2 becomes 3 plus 2.
                stack->setDelay(stack->delay() - base);
                stack->setBaseDelay(base);
                // The level is rounded as a voltage, the form the item stores, and then turned
                // back. 0 dBu is 0.7746 V; if the item held 0.77 V, the level would become about
                // -0.05 dBu.
                const double volts =
                    roundedTo(dbuReferenceVolts * std::exp(channel.dacOutDbu * ChannelFilterStack::dbFactor), maxv);
                stack->setDacOutDbu(20.0 * std::log10(volts / dbuReferenceVolts));
                // A value given by the DSP wins, even if it is 0.
                stack->setAdcInDbu(entry.dsp.adcInDbu ? *entry.dsp.adcInDbu : defaultAdcIn);
                stack->setExtGain(roundedTo(channel.ampGain, extGain));
                channels.append({stack, entry.isSub, false});
            } else {
                // A channel without a filter stays in the list as a muted entry, so that the later
                // channels keep their positions.
                auto stack = std::make_shared<ChannelFilterStack>(Ost::FrequencyGrid::defaultGrid());
                stack->mute();
                channels.append({stack, entry.isSub, true});
            }
            ++i;
        }
    }
    return channels;
}

// Joint i lies between parts i and i + 1, so callers must keep i + 1 below partCount().
QVector<double> SystemCalcContext::jointCandidates(int i, const FrameDescription &top) const
{
    return mechanicsAt(i).connection(partId(i + 1), top).allowedAngles;
}

// An option holds one candidate index per choosable joint, in consecutive slots, with 255 for an
// unused slot. A joint with a single angle takes no slot: 3 top angles and joints with 1 and 4
// angles give 3 * 4 = 12 options that use slots 0 and 1.
QVector<SplayingOption> SystemCalcContext::splayOptions() const
{
    const FrameDescription top = topFrame();
    // Candidate counts of the choosable joints, top joint first; checked before anything is enumerated.
    QVector<int> counts;
    int topCount = 0;
    if (m_usePinPoints)
        topCount = top.pinPoints.size();
    else if (m_thetas.size() > 1)
        topCount = m_thetas.size();
    // With pin points the top joint takes a slot even for a single point, and with no points the
    // result is empty. Without them it takes one only if there are at least two angles.
    if (m_usePinPoints || topCount > 1) {
        if (topCount > 255)
            throw Ost::Exception(
                QStringLiteral("Joint %1 offers %2 angles, at most 255 fit").arg(QStringLiteral("top")).arg(topCount));
        counts.append(topCount);
    }
    for (int i = 0; i + 1 < partCount(); ++i) {
        const int c = jointCandidates(i, top).size();
        if (c <= 1)
            continue;
        // 255 candidates use the indexes 0 to 254, which leaves 255 free as the mark.
        if (c > 255)
            throw Ost::Exception(QStringLiteral("Joint %1 offers %2 angles, at most 255 fit").arg(i).arg(c));
        counts.append(c);
    }
    if (counts.size() > int(SplayingOption().size()))
        throw Ost::Exception(QStringLiteral("Splay search needs %1 choices, at most 8 fit").arg(counts.size()));

    // If no joint offers a choice, this unfilled option is the whole result.
    SplayingOption empty;
    empty.fill(255);
    QVector<SplayingOption> options{empty};
    for (int c : qAsConst(counts))
        options = expandSplayOptions(options, c);
    return options;
}

// Unlike splayOptions(), this also lists joints without a choice, with the present angle as their
// only entry. Slots of an option therefore can't be used directly as positions in choices.
SplayAngleTable SystemCalcContext::jointAngleChoices() const
{
    SplayAngleTable table;
    table.usePinPoints = m_usePinPoints;
    table.geometry = rigGeometry(*this);
    if (partCount() < 2)
        return table;
    // Pin points get no entry here, which shifts the rest: joint i is at choices[i] with them and
    // at choices[i + 1] otherwise.
    if (!m_usePinPoints)
        table.choices.append(m_thetas.isEmpty() ? QVector<double>{partAngle(0)} : m_thetas);
    const FrameDescription &top = table.geometry.topFrame;
    for (int i = 0; i + 1 < partCount(); ++i) {
        const QVector<double> candidates = jointCandidates(i, top);
        // The angle of joint i is stored with its lower part, i + 1; part 0 holds the top angle.
        table.choices.append(candidates.size() > 1 ? candidates : QVector<double>{partAngle(i + 1)});
    }
    return table;
}

// Fills the first free slot of each option with every candidate index, so the last joint added
// varies fastest: counts 2 and 3 give 00, 01, 02, 10, 11, 12. candidateCount must not exceed 255,
// or an index would equal the free mark. A count of 0 or less gives an empty list, and an option
// with no free slot throws.
QVector<SplayingOption> expandSplayOptions(const QVector<SplayingOption> &options, int candidateCount)
{
    QVector<SplayingOption> result;
    result.reserve(options.size() * std::max(candidateCount, 0));
    for (const SplayingOption &option : options) {
        const auto slot = std::find(option.cbegin(), option.cend(), quint8(255));
        if (slot == option.cend())
            throw Ost::Exception(QStringLiteral("Splay search needs %1 choices, at most 8 fit").arg(option.size() + 1));
        const std::size_t at = std::size_t(slot - option.cbegin());
        for (int k = 0; k < candidateCount; ++k) {
            SplayingOption extended = option;
            extended[at] = quint8(k);
            result.append(extended);
        }
    }
    return result;
}

// Gives the bytes 0 to n - 1, so 3 gives 0, 1, 2. Values start again at 0 after 255, and a
// negative n gives an empty array.
QByteArray indexList(int n)
{
    QByteArray bytes;
    bytes.reserve(std::max(n, 0));
    for (int i = 0; i < n; ++i)
        bytes.append(char(quint8(i)));
    return bytes;
}

} // namespace Tav
