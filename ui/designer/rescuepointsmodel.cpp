/*
 * Lists the rescue files of a folder as a table with date, name and delete button. reload reads
 * the folder and has the helper describe each file; the view's calls are then answered from those
 * entries without touching the disk. Deleting goes through setData, which removes the file and
 * reloads, while restore hands the path back to the helper.
 */
#include "ui/designer/rescuepointsmodel.h"

#include "logic/look/itemroles.h"
#include "ui/kit/guihelpers.h"

#include <QFile>
#include <QLocale>

RescuePointsModel::Helper::~Helper() = default;

RescuePointsModel::RescuePointsModel(const QDir &folder, const QString &prefix, Helper *helper,
                                     const QIcon &deleteIcon, QObject *parent)
    : QAbstractTableModel(parent), m_folder(folder), m_prefix(prefix), m_deleteIcon(deleteIcon),
      m_helper(helper)
{
    // Needs folder, prefix and helper, which the initialisers have set by now.
    reload();
}

RescuePointsModel::~RescuePointsModel() = default;

void RescuePointsModel::reload()
{
    beginResetModel();
    m_entries.clear();
    // Sorting by name sorts by time as long as the names carry the time with the year first. The
    // dash keeps out files of a longer prefix.
    const QStringList names = m_folder.entryList({m_prefix + QStringLiteral("-*")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        m_entries.append({name, m_helper->describe(m_folder.filePath(name))});
    endResetModel();
}

int RescuePointsModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children in a table, so a valid parent gets 0.
    return parent.isValid() ? 0 : m_entries.size();
}

int RescuePointsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant RescuePointsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Description &d = m_entries.at(index.row()).description;
    // The HTML details are given for each column, so a view can ask whichever index is current.
    if (role == Qt::UserRole)
        return d.details;
    switch (index.column()) {
    case 0:
    case 1:
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QLocale().toString(d.date, QLocale::ShortFormat) : d.name;
        if (role == Qt::ToolTipRole) {
            switch (d.state) {
            case Understood:
                return QString();
            case FromNewerVersion:
                return tr("Rescue point seems to stem from a newer application version");
            case Unreadable:
                return tr("Unreadable");
            }
        }
        return {};
    case 2:
        if (role == Qt::DecorationRole)
            return m_deleteIcon;
        if (role == Qt::SizeHintRole)
            return OstGui::itemSizeForChars(5);
        // Tells the view's delegate what to show in this cell; a click is expected back as setData
        // with the edit role.
        if (role == OstGui::EditorTypeRole)
            return QStringLiteral("button");
        if (role == Qt::ToolTipRole)
            return tr("Delete this rescue point");
        return {};
    default:
        return {};
    }
}

QVariant RescuePointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return tr("Date");
    if (section == 1)
        return tr("Name");
    return QString();
}

Qt::ItemFlags RescuePointsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return Qt::NoItemFlags;
    // Decided before the state is looked at, so that unreadable rescue points can be deleted too.
    if (index.column() == 2)
        return Qt::ItemIsEnabled;
    if (m_entries.at(index.row()).description.state == Understood)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::NoItemFlags;
}

// The value is ignored: the call itself is the click on the button.
bool RescuePointsModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    if (!index.isValid() || index.row() >= m_entries.size() || index.column() != 2 || role != Qt::EditRole)
        return false;
    const bool removed = QFile::remove(m_folder.filePath(m_entries.at(index.row()).fileName));
    // Reloads even if the removal failed, so the rows match the folder again. The reset
    // invalidates existing indexes, including the one passed in.
    reload();
    return removed;
}

// Counts the rows that flags lets the user select.
int RescuePointsModel::understoodCount() const
{
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.description.state == Understood ? 1 : 0;
    return n;
}

// A row out of range, such as -1 for no selection, does nothing. The state is not checked here;
// flags keeps other rows from being selected.
void RescuePointsModel::restore(int row)
{
    if (row >= 0 && row < m_entries.size())
        m_helper->restore(m_folder.filePath(m_entries.at(row).fileName));
}
