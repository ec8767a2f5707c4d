#pragma once

// The crossover presets of several definition databases as one tree: product lines, their speaker components
// and the presets of each, merged by their identifiers. GUI thread only.

#include "core/preset/xoverpresetinfolist.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace Tav {

class AbstractPresetDb;

// Where an item of the tree comes from: a list (absent source: the model's own list) and the indices in it.
struct XoverPresetInfoLocation
{
    std::optional<QString> source;
    int preset = -1;
    int component = -1;
    int productLine = -1;

    bool operator==(const XoverPresetInfoLocation &other) const
    {
        return source == other.source && preset == other.preset && component == other.component &&
               productLine == other.productLine;
    }
};

class XoverPresetListModel : public QAbstractItemModel, public Ost::XoverPresetInfoProvider
{
    Q_OBJECT

public:
    enum Role
    {
        ProductLineIdRole = 256,
        SpeakerComponentIdRole = 257,
        PresetIdRole = 258,
        ChannelCategoriesRole = 259, // QVector<int>
        NameRole = 260,
        CountTextRole = 261,
        InOwnListRole = 262,
        InNamedListRole = 263,
        SampleRateCodeRole = 264
    };

    // Internal ids pack one row + 1 per level in 12 bits: rows above this are not shown.
    static constexpr int maxRow = 4094;

    explicit XoverPresetListModel(QObject *parent = nullptr);
    ~XoverPresetListModel() override;

    // Resets the whole model.
    void setInfoLists(const QMap<QString, Ost::XoverPresetInfoList> &lists);
    // The model's own list, which comes first; resets the whole model.
    void setOwnList(const Ost::XoverPresetInfoList &list);
    // The database the dragged presets come from; items are draggable exactly while one is set.
    void setSourceDatabase(std::shared_ptr<AbstractPresetDb> database);
    std::shared_ptr<AbstractPresetDb> sourceDatabase() const { return m_sourceDatabase; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Only the root and product lines report children.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A new XoverPresetMimeData with the database rows of every preset under the indexes.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // From the own list, else the first named list in name order that has it; an info without channel
    // categories counts as absent.
    Ost::XoverPresetInfo xoverPresetInfo(const Ost::XoverPresetKey &key) const override;

private:
    // {preset row, component row, product-line row}; -1 for a level the item does not reach.
    using Path = std::tuple<int, int, int>;

    void rebuild();
    void addLocation(const Path &path, const XoverPresetInfoLocation &location);
    Path pathOf(const QModelIndex &index) const;
    static int levelOf(const QModelIndex &index);
    XoverPresetInfoLocation firstLocation(const QModelIndex &index) const;
    const Ost::XoverPresetInfoList &listOf(const XoverPresetInfoLocation &location) const;
    QVector<XoverPresetInfoLocation> locationsOf(const QModelIndex &index) const;
    void collectInfos(const QModelIndex &index, QVector<Ost::XoverPresetInfo> *infos) const;

    Ost::XoverPresetInfoList m_ownList;
    QMap<QString, Ost::XoverPresetInfoList> m_namedLists;
    std::map<Path, QVector<XoverPresetInfoLocation>> m_locations;
    int m_topLevelCount = 0;
    QVector<int> m_componentCounts;
    QVector<QVector<int>> m_presetCounts;
    std::shared_ptr<AbstractPresetDb> m_sourceDatabase;
};

} // namespace Tav
