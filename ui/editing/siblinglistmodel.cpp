/*
 * Lists the other channels under a channel's parent and greys out those whose EQ family could not
 * hold the outcome of a copy. The constructor fixes the rows and the number of EQs the copy
 * brings; hasEnoughFreeEqs reads the sibling's present EQs at each call, and the tooltip and the
 * item flags both rest on its answer. The model does not listen to the preset, so a change in the
 * channels calls for a new model.
 */
#include "ui/editing/siblinglistmodel.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/outputlayout.h"

namespace {

const QString EqTag = QStringLiteral("eq");

// An EQ without the is-special child counts as not special.
bool isSpecialEq(const Ost::TreeItem *eq)
{
    const Ost::TreeItem *flag = eq->findChild(QStringLiteral("is-special"));
    return flag && flag->value().toBool();
}

} // namespace

SiblingListModel::SiblingListModel(Ost::DPreset *preset, const Ost::TIAddr &channel, int mode,
                                   QObject *parent)
    : QAbstractListModel(parent), m_preset(preset), m_mode(mode)
{
    const QString tag = channel.last().tag;
    const int own = channel.last().index;
    const int count = preset->childCount(channel.parent(), tag);
    // With three channels and own index 1, rows 0 and 1 stand for channels 0 and 2; callers get
    // the channel index from Qt::UserRole, not from the row.
    for (int i = 0; i < count; ++i) {
        if (i != own)
            m_siblings.append(channel.withIndex(i));
    }
    const Ost::TreeItem *item = preset->item(channel);
    switch (mode) {
    case AllEqs:
        m_needed = item->childCount(EqTag);
        break;
    case SpecialEqs:
        m_needed = countEqs(item, true);
        break;
    case NonSpecialEqs:
        m_needed = countEqs(item, false);
        break;
    default:
        break;
    }
}

int SiblingListModel::countEqs(const Ost::TreeItem *item, bool special)
{
    int n = 0;
    for (const Ost::TreeItem *eq : item->children(EqTag)) {
        if (isSpecialEq(eq) == special)
            ++n;
    }
    return n;
}

int SiblingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_siblings.size();
}

QVariant SiblingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_siblings.size())
        return QVariant();
    const Ost::TIAddr &sibling = m_siblings.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return Tav::channelCaption(*m_preset, sibling);
    case Qt::ToolTipRole:
        return hasEnoughFreeEqs(index) ? QString() : tr("Channel doesn't have enough free EQs");
    case Qt::UserRole:
        return sibling.last().index;
    default:
        return QVariant();
    }
}

Qt::ItemFlags SiblingListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (index.isValid() && !hasEnoughFreeEqs(index))
        f &= ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return f;
}

bool SiblingListModel::hasEnoughFreeEqs(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_siblings.size())
        return false;
    // The copy removes the EQs it replaces and appends its own: the count that results must stay within the
    // family's bounds, at both ends (fixed-size lists refuse any other count).
    const Ost::TreeItem *item = m_preset->item(m_siblings.at(index.row()));
    // The EQs of the sibling that outlive the copy: none for AllEqs, otherwise those of the other
    // kind. A sibling with 3 special and 5 other EQs that is to receive 4 special ones has kept =
    // 5 and after = 9.
    int kept = 0;
    switch (m_mode) {
    case AllEqs:
        break;
    case SpecialEqs:
        kept = countEqs(item, false);
        break;
    case NonSpecialEqs:
        kept = countEqs(item, true);
        break;
    default:
        return true;
    }
    const Ost::FamilyRule rule = item->itemProperties()->childRule(EqTag);
    const int after = kept + m_needed;
    return rule.minElements <= after && after <= rule.maxElements;
}
