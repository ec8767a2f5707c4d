/*
 * Extends the EQ table by a Reset column and by a limit on how many rows can be used. The limit is
 * recomputed when the model is reset, a stereo link of an input changes or the controllers'
 * definitions change; data and flags then read the stored count. Resetting runs from a cell's
 * action to resetEq, which copies the EQ from the base preset.
 */
#include "ui/controller/pceqtablemodel.h"

#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "logic/presets/userpresetediting.h"

#include <QAction>
#include <QDebug>

PcEqTableModel::PcEqTableModel(Ost::DPreset *preset, const Ost::TIAddr &channel, Tav::Cus::DeviceWatcher *watcher,
                               QObject *parent)
    : EqTableModel(parent), m_watcher(watcher)
{
    makeResetActions();
    // Stereo links affect the limit of inputs only, so other channels do not listen for them.
    if (preset && !channel.isEmpty() && channel.last().tag == QLatin1String("input")) {
        connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
            if (address.containsTag(QStringLiteral("stereo-link")))
                updateUsableEqCount();
        });
    }
    connect(this, &QAbstractItemModel::modelReset, this, &PcEqTableModel::updateUsableEqCount);
    if (watcher)
        connect(watcher, &Tav::Cus::DeviceWatcher::cusConDefinitionsChanged, this,
                &PcEqTableModel::updateUsableEqCount);
    // Comes last, so that a model reset it causes already reaches the connection above.
    setPreset(preset, channel);
}

void PcEqTableModel::makeResetActions()
{
    m_resetActions.reserve(ResetActionCount);
    for (int i = 0; i < ResetActionCount; ++i) {
        auto *action = new QAction(this);
        // Each action is bound to a row number, not to an item; the item is looked up when the
        // action fires.
        connect(action, &QAction::triggered, this, [this, i] { resetEq(i); });
        m_resetActions.append(action);
    }
}

int PcEqTableModel::columnCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no columns.
    return parent.isValid() ? 0 : 6;
}

QVariant PcEqTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The base class does not know this column, so only roles that depend on the row alone are
    // passed on to it.
    if (index.column() == ResetColumn) {
        switch (role) {
        case CellKindRole: return QStringLiteral("button");
        case ButtonKindRole: return QStringLiteral("reset");
        case ResetActionRole:
            if (QAction *action = resetAction(index.row()))
                return QVariant::fromValue<QObject *>(action);
            return {};
        case RowRole:
        case HighlightedRole:
        case SampleRateRole: return EqTableModel::data(index, role);
        default: return {};
        }
    }
    // Rows past the limit read as false here whatever the preset holds; the stored value is not
    // touched.
    if (index.column() == 0 && role == RawValueRole && index.row() >= m_usableEqCount)
        return false;
    return EqTableModel::data(index, role);
}

Qt::ItemFlags PcEqTableModel::flags(const QModelIndex &index) const
{
    // Editable, because the delegate draws the hover frame only over editable cells.
    Qt::ItemFlags f = index.column() == ResetColumn ? Qt::ItemIsEnabled | Qt::ItemIsEditable
                                                     : EqTableModel::flags(index);
    // Only the enabled flag is removed, so the cell still counts as editable when painted.
    if (index.row() >= m_usableEqCount)
        f &= ~Qt::ItemIsEnabled;
    return f;
}

QString PcEqTableModel::columnTitle(int column) const
{
    if (column == ResetColumn)
        return tr("Reset");
    return EqTableModel::columnTitle(column);
}

void PcEqTableModel::updateUsableEqCount()
{
    int rows = rowCount();
    Ost::DPreset *p = preset();
    const Ost::TIAddr &channel = baseAddress();
    if (p && !channel.isEmpty() && channel.last().tag == QLatin1String("input")) {
        const int n = channel.last().index;
        const QString eq = QStringLiteral("eq");
        // Link k joins inputs k and k + 1. For input 2, link 1 leads to input 1 and link 2 to
        // input 3; input 0 has no lower link, so -1 is skipped.
        for (int k : {n - 1, n}) {
            const Ost::TIAddr link{"device", "stereo-link", k};
            if (k < 0 || !p->contains(link) || !p->value(link).toBool())
                continue;
            const Ost::TIAddr partner = channel.withIndex(k == n - 1 ? n - 1 : n + 1);
            // A linked pair can use only as many EQs as the channel with fewer has.
            if (p->contains(partner))
                rows = std::min(rows, p->childCount(partner, eq));
        }
    }
    // Bands taken by controllers come off the end: 20 rows, a partner with 16 and 4 reserved bands
    // leave 12. More reserved bands than rows give 0, not a negative count.
    const int reserved = m_watcher ? m_watcher->cusConEqBandCount(channel) : 0;
    const int usable = std::max(rows - reserved, 0);
    if (usable == m_usableEqCount)
        return;
    const int old = m_usableEqCount;
    m_usableEqCount = usable;
    // The rows from the smaller count up to the larger one change, as far as the channel has them.
    const int first = std::min(old, usable);
    // Going from 20 to 12 with 20 rows reports rows 12 to 19. After a reset to 10 rows with 8
    // usable, an old count of 20 is cut so that only rows 8 and 9 are reported.
    const int last = std::min(std::max(old, usable), rowCount()) - 1;
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ResetColumn));
}

void PcEqTableModel::resetEq(int row)
{
    qDebug() << "Resetting EQ" << row;
    Ost::DPreset *p = preset();
    const Ost::TIAddr baseAddr{"context", "base-preset"};
    if (!p || !p->contains(baseAddr))
        return;
    // The base preset is stored as a pointer inside the preset. A value of another type converts
    // to null, and then nothing is copied.
    auto *base = p->value(baseAddr).value<Ost::DPreset *>();
    const Ost::TreeItem *item = itemAtRow(row);
    if (!base || !item)
        return;
    Tav::Rux::copySpecialEqs(*p, *base, p->addressOf(item));
    // The whole row is reported, since the copy can change several of its cells.
    emit dataChanged(index(row, 0), index(row, ResetColumn));
}
