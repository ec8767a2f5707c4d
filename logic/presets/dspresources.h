#pragma once

// What a developer preset asks of the device's DSP (biquads per channel, FIR taps, inputs, delay memory)
// against what the device offers, and whether another crossover preset of the project has the same identity.
// Computed on demand from the preset tree and its context; GUI thread only.

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

class DspResourceSet;
class PresetRowSource;

// FIR taps the device offers for the whole preset, by preset type, context device type and hardware features.
int firTapBudget(const Ost::DPreset &preset);
// Groups of physical outputs fed by each component input, in ascending input order.
QList<QSet<int>> delayGroupsOf(const Ost::DPreset &preset);

class AbstractResource
{
public:
    explicit AbstractResource(const DspResourceSet *set) : m_set(set) {}
    virtual ~AbstractResource();
    virtual int used() const = 0;
    virtual int available() const = 0;

protected:
    const DspResourceSet *m_set;
};

class BiquadsResource : public AbstractResource
{
public:
    static constexpr int perChannel = 32;
    using AbstractResource::AbstractResource;
    int used() const override;
    int available() const override;
};

class FirTapsResource : public AbstractResource
{
public:
    using AbstractResource::AbstractResource;
    int used() const override;
    int available() const override;
};

class InputsResource : public AbstractResource
{
public:
    static constexpr int inputCount = 4;
    using AbstractResource::AbstractResource;
    int used() const override;
    int available() const override;
};

class DelayMemResource : public AbstractResource
{
public:
    static constexpr int samples = 9548;
    static constexpr int largeSamples = 32304;
    using AbstractResource::AbstractResource;
    int used() const override;
    int available() const override;
};

// The three identity texts of a crossover preset (product line, speaker component, preset), from
// /device/speaker-meta; empty texts for a preset without them.
struct XoverIdentity
{
    QString productLineId;
    QString speakerComponentId;
    QString presetId;

    bool operator==(const XoverIdentity &o) const
    {
        return productLineId == o.productLineId && speakerComponentId == o.speakerComponentId &&
               presetId == o.presetId;
    }
};
XoverIdentity xoverIdentityOf(const Ost::DPreset &preset);

class DspResourceSet
{
public:
    static constexpr int xoverPresetType = 4000;

    // rows (may be null) is the project's list, for the duplicate check; ownRow the preset's row in it or -1.
    // Both must outlive the set.
    DspResourceSet(const Ost::DPreset *preset, const PresetRowSource *rows, int ownRow);
    ~DspResourceSet();
    DspResourceSet(const DspResourceSet &) = delete;
    DspResourceSet &operator=(const DspResourceSet &) = delete;

    const Ost::DPreset &preset() const { return *m_preset; }
    bool fits() const;
    bool hasDuplicateXoverPreset() const { return m_duplicate; }
    QList<QSet<int>> dspOutputGroups() const;

    const AbstractResource &biquads() const { return *m_resources[0]; }
    const AbstractResource &firTaps() const { return *m_resources[1]; }
    const AbstractResource &inputs() const { return *m_resources[2]; }
    const AbstractResource &delayMemory() const { return *m_resources[3]; }

private:
    bool findDuplicate(const PresetRowSource *rows, int ownRow) const;

    const Ost::DPreset *m_preset;
    bool m_duplicate = false;
    std::vector<std::unique_ptr<AbstractResource>> m_resources;
};

double usageRatio(const AbstractResource &resource);

} // namespace Tav
