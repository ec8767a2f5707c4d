#pragma once

// Everything the acoustic calculation needs about one loudspeaker system: its identity, a copy of its library
// description, the DSP entries of its parts in signal order, one gain-staged filter stack per DSP channel, and the
// values the scenario gives it (gain, placement, per-part gain and filter setting). Built for one evaluation and
// used on one thread at a time; copies share the channel stacks.

#include "logic/speakerlib/speakerdescriptions.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <QVector>

#include <array>
#include <memory>

namespace Ost {
class DeviceConfigRepo;
}

// One choice per choosable joint of a line array, in joint order; 255 marks a free slot. Ordered bytewise.
using SplayingOption = std::array<quint8, 8>;

namespace Tav {

class ChannelFilterStack;
class SpeakerLibrary;
struct SplayAngleTable;

class SystemCalcContext
{
public:
    // Which system the context computes: its device identity, system type, setup and parts.
    struct Identity
    {
        int category = 0;
        int vendorId = 255;
        int deviceTypeId = 0;
        int modelId = 0;
        QString systemType;
        QString clusterSetup;
        QList<QPair<QString, double>> components; // part id, mount angle (degrees); part 0 is the top
    };
    using ComponentValues = QVector<QPair<double, int>>; // gain (dB), filter setting; one per part

    struct DspEntry
    {
        SpeakerComponentDescription::Dsp dsp;
        bool isSub = false;
    };
    struct ChannelEntry
    {
        std::shared_ptr<ChannelFilterStack> stack;
        bool isSub = false;
        bool filterMissing = false; // the stack is then a muted default one
    };

    SystemCalcContext() = default;
    // Neither is owned; both may be null and must outlive the context.
    SystemCalcContext(const SpeakerLibrary *library, const Ost::DeviceConfigRepo *repository,
                      const Identity &identity);

    void setGain(double gain) { m_gain = gain; }
    // dirPhi in degrees about z.
    void setPlacement(const QVector3D &position, double dirPhi, bool flipped);
    void setComponentValues(const ComponentValues &values) { m_componentValues = values; }
    // Changes only the parts that have an angle; the part list keeps its length.
    void setPartAngles(const std::vector<double> &angles);
    void setThetas(const QVector<double> &thetas) { m_thetas = thetas; }
    void setUsePinPoints(bool use) { m_usePinPoints = use; }

    const SpeakerLibrary *library() const { return m_library; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    const Identity &identity() const { return m_identity; }
    const SpeakerSystemDescription &description() const { return m_description; }
    const QVector<DspEntry> &dspEntries() const { return m_dspEntries; }
    const QVector<ChannelEntry> &channels() const { return m_channels; }
    double gain() const { return m_gain; }
    QVector3D position() const { return m_position; }
    double dirPhi() const { return m_dirPhi; }
    bool isFlipped() const { return m_flipped; }
    const QVector<double> &thetas() const { return m_thetas; }
    bool usePinPoints() const { return m_usePinPoints; }
    const ComponentValues &componentValues() const { return m_componentValues; }

    // Parts by index; an index without a part reads as an unknown part.
    int partCount() const { return m_identity.components.size(); }
    QStringList partIds() const;
    double partAngle(int i) const;
    SpeakerComponentDescription componentAt(int i) const;
    MechanicsDescription mechanicsAt(int i) const;
    FrameDescription frameAt(int i) const;
    FrameDescription topFrame() const { return frameAt(0); }
    SetupDescription clusterSetup() const;
    double componentGain(int i) const;
    int componentFilterSetting(int i) const;
    bool isFlyingRoutedFromBottom() const;
    bool isStackedOrFixed() const;

    // Every combination of the choosable joints, the top joint changing least often. Throws Ost::Exception when
    // the combinations do not fit an option.
    QVector<SplayingOption> splayOptions() const;
    SplayAngleTable jointAngleChoices() const;

private:
    QVector<DspEntry> buildDspEntries() const;
    QVector<ChannelEntry> buildChannelEntries() const;
    QString partId(int i) const;
    // The candidate angles of joint i (between parts i and i + 1).
    QVector<double> jointCandidates(int i, const FrameDescription &top) const;

    const SpeakerLibrary *m_library = nullptr;
    const Ost::DeviceConfigRepo *m_repository = nullptr;
    Identity m_identity;
    SpeakerSystemDescription m_description;
    QVector<DspEntry> m_dspEntries;
    QVector<ChannelEntry> m_channels;
    double m_gain = 0.0;
    double m_dirPhi = 0.0;
    QVector3D m_position;
    bool m_flipped = false;
    QVector<double> m_thetas;
    bool m_usePinPoints = false;
    ComponentValues m_componentValues;
};

// Each option with its first free slot set to 0 .. candidateCount - 1, option by option.
QVector<SplayingOption> expandSplayOptions(const QVector<SplayingOption> &options, int candidateCount);
// Bytes 0, 1, ..., n - 1.
QByteArray indexList(int n);

} // namespace Tav
