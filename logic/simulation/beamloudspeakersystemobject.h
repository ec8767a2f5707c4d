#pragma once

// The beam-steered loudspeaker system: a loudspeaker system with its own DSP, whose beam preset (the DSP row's
// "dsp.user_preset", enciphered) it keeps in step with the speaker library. It rebuilds the preset's outputs
// when the filterset changes, stores edits 100 ms after the last one, tracks in "dsp.filter_state" whether the
// preset's beam blob still fits the system and the listener areas, and answers whether the preset still matches
// the installed packages and the system's channel count. GUI thread only.

#include "core/preset/tiaddr.h"
#include "logic/scenario/systems/abstractbeamsystem.h"
#include "logic/simulation/beamblob.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

class QTimer;

namespace GxBin {
class PresetContext;
}

namespace Tav {

class ChannelFilterStack;
class ListenerObjectsModel;

// Keys whose change makes an up-to-date beam blob need a new optimisation.
extern const QStringList beamInvalidationKeys;

class BeamLoudspeakerSystemObject : public AbstractBeamSystem
{
    Q_OBJECT

public:
    struct DspEntry
    {
        SpeakerComponentDescription::Dsp dsp;
        bool isSub = false;
    };
    struct ChannelEntry
    {
        int route = 0;
        QString filter;
        double dac_out_dbu = 0.0;
        double amp_gain = 0.0;
        std::shared_ptr<SpeakerComponentDescription::Limiter> limiter;
        std::shared_ptr<ChannelFilterStack> stack; // the library's, shared; null when the name resolves to none
        bool isSub = false;
    };
    struct DspDescription
    {
        QVector<ChannelEntry> channels;
        std::optional<double> adcInDbu;
    };
    struct ChannelStackRecord
    {
        std::shared_ptr<ChannelFilterStack> stack;
        bool isSub = false;
        bool filterMissing = false;
    };

    // Reads the beam preset when the device has a DSP row; throws Tav::ScenarioDataInconsistency for a stored
    // preset that does not read or is of another type.
    BeamLoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row);
    ~BeamLoudspeakerSystemObject() override;

    void flushPending() override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    QSet<QString> setCalcValue(const QString &name, const QVariant &value) override;
    int filterState() override;
    bool isPresetWbxCompatible() override;
    bool hasVrndBoxSetup() override;
    Ost::DPreset *dspPreset() override;
    QVector<quint16> modelIds() override;
    QString presetMismatch(Ost::DPreset *preset) override;
    void refreshPresetState() override;
    void afterComponentsChanged() override;
    bool isDeviceSpecOkay() override;
    void componentValueChanged(const QString &key) override;

    void recheckWbxCompatibility(const QStringList &componentIds) override;
    void invalidateForArea(ListenerAreaObject *area) override;
    void selectFilterset(bool useFirstFiltersetId) override;

    void storePreset();
    // The DSPs of the components in routing order.
    QVector<DspEntry> dspEntries();
    // A flown system whose description routes it from the bottom.
    bool routesFromBottom();
    // Throws Tav::ScenarioDataInconsistency "No DSP description for WEQ system %1" without DSP entries.
    DspDescription dspDescription();
    // The fixed delay correction of the DSP type for the channels of the first DSP entry, else 0 (seconds).
    double outputDelayOffset(int outputIndex);
    // Empty without preset or item.
    QString currentFilterset();
    QString chosenFilterset();
    void setFilterset(const QString &id);
    // Rewrites the outputs from the library with the FIR stage; a preset that cannot take them stays as it was
    // (logged at critical level).
    void rebuildPreset();
    bool computeWbxCompatible();
    void supplementDeviceSpec();
    void applyDspLayoutToContext(const QVector<DspEntry> &entries);
    // One per DSP channel: the library's filter with this system's levels and delay correction, or a muted
    // stack where the filter resolves to none.
    QList<ChannelStackRecord> channelFilterStacks();
    // Throws Tav::ScenarioDataInconsistency (no DSP entries, counts the preset cannot hold) before any change.
    void writeFiltersToPreset(Ost::DPreset &preset, bool withFirStage);
    static std::optional<Mom::BeamBlob> beamBlob(const Ost::DPreset &preset);
    QByteArray optimizerInputHash(const Mom::BeamBlob &blob, ListenerObjectsModel *listeners);
    // Whether the preset differs from its local preset, as amplifiers tell it.
    void updatePresetModified();

    // Makes a Tav::BeamLoudspeakerSystemObject for each such row.
    static BeamSystemMaker maker();

private:
    void initPreset();
    QList<ChannelStackRecord> channelFilterStacksFor(const Ost::DPreset *preset);
    void setWbxCompatible(bool compatible);
    void onPresetValueChanged(const Ost::TIAddr &address);
    void presetEdited();

    Ost::DPreset *m_beamPreset = nullptr;
    QTimer *m_storeTimer = nullptr;
    std::shared_ptr<GxBin::PresetContext> m_presetContext;
    bool m_wbxCompatible = true;
};

} // namespace Tav
