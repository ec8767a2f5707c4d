#pragma once

// The crossover presets a device or a crossover-preset database offers, grouped by product line and speaker
// component in the order they first appeared, and the reader of the devices' binary information block.
// A value type without locks; one thread at a time per instance.

#include "core/preset/presetinfolist.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <variant>

namespace Ost {

struct XoverPresetKey
{
    QString presetId;
    QString speakerComponentId;
    QString productLineId;
};

// -1 marks a level that was not found.
struct XoverPresetPosition
{
    qint32 preset = -1;
    qint32 speakerComponent = -1;
    qint32 productLine = -1;

    bool isValid() const { return preset >= 0 && speakerComponent >= 0 && productLine >= 0; }
};

struct XoverPresetInfo
{
    QString productLineName;
    QString speakerComponentName;
    QString productLineId;
    QString speakerComponentId;
    QString presetId;
    QString presetDisplayName;
    QString deviceName;
    quint8 sampleRateCode = 0;
    // A device preset slot, or the row of the preset in a crossover-preset database.
    std::variant<PresetInfoList::Index, qint32> location = PresetInfoList::Index{};

    XoverPresetKey key() const { return {presetId, speakerComponentId, productLineId}; }
    bool sameKey(const XoverPresetInfo &other) const;

    // Speaker channel category per preset output (0 undefined, 1 INFRA ... 11 MON).
    QVector<int> channelCategories() const { return m_channelCategories; }
    void setChannelCategories(const QVector<int> &categories) { m_channelCategories = categories; }

private:
    QVector<int> m_channelCategories;
};

class XoverPresetInfoProvider
{
public:
    virtual ~XoverPresetInfoProvider();
    // The info of the preset with that key, or a default info when there is none.
    virtual XoverPresetInfo xoverPresetInfo(const XoverPresetKey &key) const = 0;
};

class XoverPresetInfoList : public XoverPresetInfoProvider
{
public:
    static constexpr int HeaderSize = 152;

    XoverPresetInfoList() = default;
    // Throws Ost::PresetListParseFailed, Ost::TreeImportFailure or Ost::SplitOffParseFailed on malformed
    // data; duplicates are logged and skipped.
    explicit XoverPresetInfoList(QByteArray block);

    // Throws Ost::DuplicateInfoException, leaving the list unchanged, when the preset exists.
    void insert(const XoverPresetInfo &info);

    // The stored info, or a shared default info when the key is absent.
    const XoverPresetInfo &find(const XoverPresetKey &key) const;
    XoverPresetInfo xoverPresetInfo(const XoverPresetKey &key) const override;
    XoverPresetPosition positionOf(const XoverPresetKey &key) const;

    // Positions outside the list give the default info, 0 or an empty text.
    const XoverPresetInfo &info(const XoverPresetPosition &position) const;
    int presetCount(const XoverPresetPosition &position) const;
    int channelEntryCount(const XoverPresetPosition &position) const;
    int productLineCount() const { return m_productLines.size(); }
    int totalPresetCount() const;
    QString productLineIdAt(const XoverPresetPosition &position) const;
    QString speakerComponentIdAt(const XoverPresetPosition &position) const;
    QString presetIdAt(const XoverPresetPosition &position) const;

    QString productLineName(const QString &productLineId) const;
    QString speakerComponentName(const QString &productLineId, const QString &speakerComponentId) const;
    // Slots of the presets located on a device; database rows are skipped.
    QSet<PresetInfoList::Index> usedPresetIndices() const;
    // "XoverPresetInfoList(nPresets=N,nProductLines=M)"
    QString toString() const;

private:
    using Presets = QVector<QPair<QString, XoverPresetInfo>>;
    using SpeakerComponents = QVector<QPair<QString, Presets>>;
    using ProductLines = QVector<QPair<QString, SpeakerComponents>>;

    const SpeakerComponents *speakerComponentsAt(int productLine) const;
    const Presets *presetsAt(int productLine, int speakerComponent) const;

    ProductLines m_productLines;
};

} // namespace Ost
