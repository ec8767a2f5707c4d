/*
 * Merges the own list and the named lists into one three-level tree by comparing identifiers.
 * Setting a list resets the model and runs rebuild(), which hands out the rows and records, under
 * the path of each row, the places in the lists that it stands for. An index carries just its own
 * row and, packed in its internal id, the rows of its ancestors. A read turns these back into a
 * path, takes the first location stored there and fetches the values from the list it names. So
 * lists, locations and counts must change together, inside a model reset.
 */
#include "logic/persistence/xoverpresetlistmodel.h"

#include "logic/persistence/xoverpresetmimedata.h"

#include <QDebug>

#include <utility>

namespace Tav {

namespace {

constexpr quintptr kLevelBits = 12;
constexpr quintptr kLevelMask = (quintptr(1) << kLevelBits) - 1;

} // namespace

XoverPresetListModel::XoverPresetListModel(QObject *parent) : QAbstractItemModel(parent) {}

XoverPresetListModel::~XoverPresetListModel() = default;

void XoverPresetListModel::setInfoLists(const QMap<QString, Ost::XoverPresetInfoList> &lists)
{
    // Existing indexes pack rows that rebuild() hands out anew, so both the swap and the rebuild
    // lie inside the reset.
    beginResetModel();
    m_namedLists = lists;
    rebuild();
    endResetModel();
}

void XoverPresetListModel::setOwnList(const Ost::XoverPresetInfoList &list)
{
    beginResetModel();
    m_ownList = list;
    rebuild();
    endResetModel();
}

void XoverPresetListModel::setSourceDatabase(std::shared_ptr<AbstractPresetDb> database)
{
    m_sourceDatabase = std::move(database);
    // Whether items can be dragged depends on the database, so views are told to ask again. Only
    // product-line rows are announced, and an empty tree has no valid index to announce.
    if (m_topLevelCount > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_topLevelCount - 1, 0), {});
}

void XoverPresetListModel::addLocation(const Path &path, const XoverPresetInfoLocation &location)
{
    QVector<XoverPresetInfoLocation> &locations = m_locations[path];
    // rebuild() reports product lines and components of the named lists again for every preset in
    // them; one entry per place is kept.
    if (!locations.contains(location))
        locations.append(location);
}

// Walks the own list first and the named lists after it in key order, so that a row's first
// location is the own one where it exists, and own entries keep their list indices as rows. The
// three local maps lead from identifiers to rows and serve to match the named lists. The count
// vectors are indexed by row, so they must grow in step with the rows.
void XoverPresetListModel::rebuild()
{
    m_locations.clear();
    m_topLevelCount = 0;
    m_componentCounts.clear();
    m_presetCounts.clear();
    QHash<QString, int> productLineRows;
    std::map<std::pair<QString, QString>, int> componentRows;
    std::map<std::tuple<QString, QString, QString>, int> presetRows;
    int cut = 0;

    for (int r = 0; r < m_ownList.productLineCount(); ++r) {
        const int components = m_ownList.channelEntryCount({-1, -1, r});
        // Row 4094 is the last whose row + 1, 4095, still fits into 12 bits.
        if (r > maxRow) {
            cut += components;
            continue;
        }
        for (int c = 0; c < components; ++c) {
            if (c > maxRow) {
                ++cut;
                continue;
            }
            for (int p = 0; p < m_ownList.presetCount({-1, c, r}); ++p) {
                const Ost::XoverPresetInfo &info = m_ownList.info({p, c, r});
                if (p == 0 && c == 0) {
                    ++m_topLevelCount;
                    m_componentCounts.append(0);
                    m_presetCounts.append(QVector<int>());
                    addLocation({-1, -1, r}, {std::nullopt, -1, -1, r});
                }
                if (p == 0) {
                    ++m_componentCounts[r];
                    m_presetCounts[r].append(0);
                    addLocation({-1, c, r}, {std::nullopt, -1, c, r});
                }
                ++m_presetCounts[r][c];
                addLocation({p, c, r}, {std::nullopt, p, c, r});
                productLineRows.insert(info.productLineId, r);
                componentRows[{info.productLineId, info.speakerComponentId}] = c;
                presetRows[{info.productLineId, info.speakerComponentId, info.presetId}] = p;
            }
        }
    }

    for (auto list = m_namedLists.cbegin(); list != m_namedLists.cend(); ++list) {
        const Ost::XoverPresetInfoList &infos = list.value();
        for (int r = 0; r < infos.productLineCount(); ++r) {
            for (int c = 0; c < infos.channelEntryCount({-1, -1, r}); ++c) {
                for (int p = 0; p < infos.presetCount({-1, c, r}); ++p) {
                    const Ost::XoverPresetInfo &info = infos.info({p, c, r});
                    auto line = productLineRows.constFind(info.productLineId);
                    if (line == productLineRows.constEnd()) {
                        // A new row goes behind the existing ones: at a count of 4095 it would be
                        // row 4095, which is refused.
                        if (m_topLevelCount > maxRow) {
                            ++cut;
                            continue;
                        }
                        line = productLineRows.insert(info.productLineId, m_topLevelCount++);
                        m_componentCounts.append(0);
                        m_presetCounts.append(QVector<int>());
                    }
                    const int R = line.value();
                    // A path holds rows of the tree, a location holds indices of its list, and the
                    // two may differ. If the own list has a product line at 2 and this list has it
                    // at 0, path {-1, -1, 2} gains a location with productLine 0.
                    addLocation({-1, -1, R}, {list.key(), -1, -1, r});
                    auto component = componentRows.find({info.productLineId, info.speakerComponentId});
                    if (component == componentRows.end()) {
                        if (m_componentCounts[R] > maxRow) {
                            ++cut;
                            continue;
                        }
                        component = componentRows
                                        .emplace(std::make_pair(info.productLineId, info.speakerComponentId),
                                                 m_componentCounts[R]++)
                                        .first;
                        m_presetCounts[R].append(0);
                    }
                    const int C = component->second;
                    addLocation({-1, C, R}, {list.key(), -1, c, r});
                    auto preset =
                        presetRows.find({info.productLineId, info.speakerComponentId, info.presetId});
                    // No limit applies here, since the ids of components and presets do not
                    // contain a preset row.
                    if (preset == presetRows.end())
                        preset = presetRows
                                     .emplace(std::make_tuple(info.productLineId, info.speakerComponentId,
                                                              info.presetId),
                                              m_presetCounts[R][C]++)
                                     .first;
                    addLocation({preset->second, C, R}, {list.key(), p, c, r});
                }
            }
        }
    }
    if (cut > 0)
        qWarning() << "Crossover-preset tree: not showing" << cut
                   << "entries of product lines or components beyond row" << maxRow;
}

// Gives 0 for a product line, 1 for a component and 2 for a preset. An invalid index has id 0 as
// well and so also gives 0.
int XoverPresetListModel::levelOf(const QModelIndex &index)
{
    const quintptr id = index.internalId();
    if (id == 0)
        return 0;
    return (id >> kLevelBits) == 0 ? 1 : 2;
}

XoverPresetListModel::Path XoverPresetListModel::pathOf(const QModelIndex &index) const
{
    const quintptr id = index.internalId();
    switch (levelOf(index)) {
    case 0:
        return {-1, -1, index.row()};
    case 1:
        return {-1, index.row(), int(id) - 1};
    default:
        return {index.row(), int(id & kLevelMask) - 1, int(id >> kLevelBits) - 1};
    }
}

QModelIndex XoverPresetListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(0));
    if (levelOf(parent) == 0)
        return createIndex(row, 0, quintptr(parent.row() + 1));
    return createIndex(row, 0,
                       (quintptr(parent.parent().row() + 1) << kLevelBits) + quintptr(parent.row() + 1));
}

QModelIndex XoverPresetListModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return {};
    const quintptr id = index.internalId();
    // The low bits give the parent's row and the high bits are already the parent's own id: 12290
    // leads to row 1 with id 3, and that to row 2 with id 0.
    return createIndex(int(id & kLevelMask) - 1, 0, id >> kLevelBits);
}

int XoverPresetListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_topLevelCount;
    const auto [preset, component, productLine] = pathOf(parent);
    if (levelOf(parent) == 0)
        return m_componentCounts.value(productLine);
    // A preset answers the count of its component.
    return m_presetCounts.value(productLine).value(component);
}

int XoverPresetListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool XoverPresetListModel::hasChildren(const QModelIndex &parent) const
{
    // An index with a valid parent is a component or a preset. A component thus reports no
    // children although rowCount() gives its presets, so code that wants these must go by
    // rowCount().
    return !parent.isValid() || !parent.parent().isValid();
}

QVector<XoverPresetInfoLocation> XoverPresetListModel::locationsOf(const QModelIndex &index) const
{
    // An invalid index gives the path {-1, -1, -1}, which rebuild() never stores, and so an empty
    // result.
    const auto found = m_locations.find(pathOf(index));
    return found == m_locations.end() ? QVector<XoverPresetInfoLocation>() : found->second;
}

XoverPresetInfoLocation XoverPresetListModel::firstLocation(const QModelIndex &index) const
{
    const QVector<XoverPresetInfoLocation> locations = locationsOf(index);
    return locations.isEmpty() ? XoverPresetInfoLocation{} : locations.first();
}

const Ost::XoverPresetInfoList &XoverPresetListModel::listOf(const XoverPresetInfoLocation &location) const
{
    if (!location.source)
        return m_ownList;
    // Static because a reference to it is returned, for a source name without a list.
    static const Ost::XoverPresetInfoList none;
    const auto found = m_namedLists.constFind(*location.source);
    return found == m_namedLists.constEnd() ? none : found.value();
}

QVariant XoverPresetListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int level = levelOf(index);
    // Where several lists have the item, its names and values come from the first location; only
    // the two list roles look at all of them.
    const XoverPresetInfoLocation location = firstLocation(index);
    const Ost::XoverPresetInfoList &list = listOf(location);
    const Ost::XoverPresetPosition position{location.preset, location.component, location.productLine};
    switch (role) {
    case Qt::DisplayRole:
        return data(index, NameRole).toString() + QLatin1Char('\n') + data(index, CountTextRole).toString();
    case ProductLineIdRole:
        return list.productLineIdAt(position);
    case SpeakerComponentIdRole:
        return level >= 1 ? QVariant(list.speakerComponentIdAt(position)) : QVariant();
    case PresetIdRole:
        return level == 2 ? QVariant(list.presetIdAt(position)) : QVariant();
    case ChannelCategoriesRole:
        return level == 2 ? QVariant::fromValue(list.info(position).channelCategories()) : QVariant();
    case NameRole:
        if (level == 0)
            return list.productLineName(list.productLineIdAt(position));
        if (level == 1)
            return list.speakerComponentName(list.productLineIdAt(position),
                                             list.speakerComponentIdAt(position));
        return list.info(position).presetDisplayName;
    case CountTextRole:
        if (level == 0)
            return tr("%n Speaker(s)", nullptr, rowCount(index));
        if (level == 1)
            return tr("%n Preset(s)", nullptr, rowCount(index));
        return QString();
    case InOwnListRole:
    case InNamedListRole: {
        const bool named = role == InNamedListRole;
        for (const XoverPresetInfoLocation &each : locationsOf(index)) {
            if (each.source.has_value() == named)
                return true;
        }
        return false;
    }
    case SampleRateCodeRole:
        return level == 2 ? QVariant(int(list.info(position).sampleRateCode)) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags XoverPresetListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (m_sourceDatabase)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

void XoverPresetListModel::collectInfos(const QModelIndex &index, QVector<Ost::XoverPresetInfo> *infos) const
{
    const XoverPresetInfoLocation location = firstLocation(index);
    if (location.preset >= 0 && location.component >= 0 && location.productLine >= 0) {
        infos->append(listOf(location).info({location.preset, location.component, location.productLine}));
        return;
    }
    // Presets have no children of their own.
    if (levelOf(index) == 2)
        return;
    // For an invalid index this loop runs over the product lines and so collects the whole tree.
    for (int row = 0; row < rowCount(index); ++row)
        collectInfos(this->index(row, 0, index), infos);
}

QMimeData *XoverPresetListModel::mimeData(const QModelIndexList &indexes) const
{
    QVector<Ost::XoverPresetInfo> infos;
    for (const QModelIndex &index : indexes)
        collectInfos(index, &infos);
    QVector<int> rows;
    for (const Ost::XoverPresetInfo &info : infos) {
        // An info whose location holds no qint32 has no row to pass on and is left out.
        if (const qint32 *row = std::get_if<qint32>(&info.location))
            rows.append(*row);
    }
    return new XoverPresetMimeData(m_sourceDatabase, rows);
}

// Searches the lists and not the tree, so presets that rebuild() left out beyond maxRow are found
// too.
Ost::XoverPresetInfo XoverPresetListModel::xoverPresetInfo(const Ost::XoverPresetKey &key) const
{
    const Ost::XoverPresetInfo &own = m_ownList.find(key);
    if (!own.channelCategories().isEmpty())
        return own;
    for (const Ost::XoverPresetInfoList &list : m_namedLists) {
        const Ost::XoverPresetInfo &info = list.find(key);
        if (!info.channelCategories().isEmpty())
            return info;
    }
    return {};
}

} // namespace Tav
