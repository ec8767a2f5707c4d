/*
 * Copies and compares channel settings between presets or between two inputs of one preset. There
 * are two ways of writing: the channel paste goes through DPreset::setValue with full addresses,
 * so the rules of the preset's description apply, while the helpers for linked inputs and special
 * EQs write straight to tree items and bypass them. User items are matched to base items by
 * counting only the items flagged is-special. The functions share no state beyond constant tag
 * lists.
 */
#include "logic/presets/userpresetediting.h"

#include "core/binary/binaryconverter.h"
#include "core/dsp/eqband.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/tagcodes.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresets.h"

#include <QDebug>
#include <QSet>

#include <memory>

using Ost::TIAddr;

namespace Tav {

namespace {

// The count is asked first because is-special is optional; an item without it counts as not
// special.
bool isSpecialItem(const Ost::TreeItem *item)
{
    return item->childCount(QStringLiteral("is-special")) > 0 &&
           item->child(QStringLiteral("is-special"))->value().toInt() == 1;
}

int binaryAt(const Ost::TreeItem *item, const QString &tag)
{
    const Ost::TreeItem *c = item->child(tag);
    return c->itemProperties()->binaryValue(c->value());
}

// Compares the encoded values rather than the QVariants, so two settings that encode to the same
// binary value count as equal. Both items must have every tag in the list.
bool binaryDiffers(const Ost::TreeItem *a, const Ost::TreeItem *b, const QStringList &tags)
{
    for (const QString &t : tags)
        if (binaryAt(a, t) != binaryAt(b, t))
            return true;
    return false;
}

// The relative part is appended to both channel addresses, e.g. device/output/1 plus
// rmslimiter/timeconstant. Nothing is skipped here: each address has to exist on both sides,
// unlike in copyChannelValues.
void copyValuesBetween(const Ost::DPreset &source, const TIAddr &from, Ost::DPreset &destination,
                       const TIAddr &to, const QList<TIAddr> &relative)
{
    for (const TIAddr &r : relative)
        destination.setValue(to + r, source.value(from + r));
}

} // namespace

// The returned items belong to the base preset's tree, not to the caller, and must not be kept
// once the context gets another base preset.
QPair<Ost::TreeItem *, Ost::TreeItem *> filterItemsUnder(const Ost::DPreset &userPreset, const TIAddr &output)
{
    QPair<Ost::TreeItem *, Ost::TreeItem *> result{nullptr, nullptr};
    const Ost::DPreset *base = Rux::basePresetOf(userPreset);
    if (!base || !base->contains(output))
        return result;
    for (Ost::TreeItem *f : base->item(output)->children(QStringLiteral("filter"))) {
        if (!isSpecialItem(f))
            continue;
        const int type = f->child(QStringLiteral("filtertype"))->value().toInt();
        // The first special filter of each type in child order wins. With special filters of types
        // 1, 0, 0 the result is (second child, first child).
        if (type == 0 && !result.first)
            result.first = f;
        else if (type == 1 && !result.second)
            result.second = f;
    }
    return result;
}

namespace Rux {

void copyEqValues(const Ost::DPreset &source, const TIAddr &sourceChannel, Ost::DPreset &destination,
                  const TIAddr &destinationChannel)
{
    const QString eq = QStringLiteral("eq");
    // Only EQs present on both sides are copied. With 5 in the source and 3 in the destination,
    // EQs 0 to 2 are written and the source's last two are dropped; surplus destination EQs keep
    // their values.
    const int n = qMin(source.childCount(sourceChannel, eq), destination.childCount(destinationChannel, eq));
    for (int i = 0; i < n; ++i)
        for (const QString &t : Ost::eqParameterTags)
            destination.setValue(destinationChannel.child(eq, i).child(t),
                                 source.value(sourceChannel.child(eq, i).child(t)));
}

void copyFilters(const Ost::DPreset &source, const TIAddr &sourceChannel, Ost::DPreset &destination,
                 const TIAddr &destinationChannel)
{
    const QString filter = QStringLiteral("filter");
    // The characteristic has to be written before the order: in a user preset, writing it adapts
    // the order, and the later write puts the source's own order in place.
    static const QStringList copied{QStringLiteral("frequency"), QStringLiteral("characteristic"),
                                    QStringLiteral("order"), QStringLiteral("active")};
    const QList<Ost::TreeItem *> from = source.item(sourceChannel)->children(filter);
    const QList<Ost::TreeItem *> to = destination.item(destinationChannel)->children(filter);
    QSet<int> used;
    for (const Ost::TreeItem *f : from) {
        // Inactive source filters are not copied; their counterparts in the destination are
        // switched off by the last loop instead.
        if (!f->child(QStringLiteral("active"))->value().toBool())
            continue;
        // Filters are paired by type, not by position, so a low pass at index 0 can land on a low
        // pass at index 1.
        const int type = filterTypeAt(f);
        int target = -1;
        for (int j = 0; j < to.size() && target < 0; ++j)
            if (filterTypeAt(to.at(j)) == type)
                target = j;
        // No filter of that type: the first write names the missing item.
        const TIAddr t = destinationChannel.child(filter, target < 0 ? to.size() : target);
        for (const QString &tag : copied)
            destination.setValue(t.child(tag), f->child(tag)->value());
        // Reached only when the writes above succeeded, so the set holds real indices and never
        // -1.
        used.insert(target);
    }
    // Destination filters that received nothing are only switched off; their frequency,
    // characteristic and order stay as they were.
    for (int j = 0; j < to.size(); ++j)
        if (!used.contains(j))
            destination.setValue(destinationChannel.child(filter, j).child(QStringLiteral("active")), false);
}

// Inputs and outputs go through the same list. A tag that either side lacks is skipped without an
// error, so pasting between unlike channels carries over just what they share.
void copyChannelValues(const Ost::DPreset &source, const TIAddr &sourceChannel, Ost::DPreset &destination,
                       const TIAddr &destinationChannel)
{
    static const QStringList tags{QStringLiteral("gain"), QStringLiteral("delay"),
                                  QStringLiteral("post-fir-delay"), QStringLiteral("mute"),
                                  QStringLiteral("phase-inversion")};
    for (const QString &t : tags) {
        const TIAddr from = sourceChannel.child(t), to = destinationChannel.child(t);
        if (source.contains(from) && destination.contains(to))
            destination.setValue(to, source.value(from));
    }
}

void copyLimiterValues(const Ost::DPreset &source, const TIAddr &sourceChannel, Ost::DPreset &destination,
                       const TIAddr &destinationChannel)
{
    // The limiters' active flags are not in this list, so a paste leaves them as they are in the
    // destination.
    static const QList<TIAddr> relative{TIAddr{"impedance"},
                                        TIAddr{"maxw"},
                                        TIAddr{"extgain"},
                                        TIAddr{"peaklimiter", "powerthreshold"},
                                        TIAddr{"rmslimiter", "powerthreshold"},
                                        TIAddr{"rmslimiter", "release-rate"},
                                        TIAddr{"rmslimiter", "timeconstant"}};
    copyValuesBetween(source, sourceChannel, destination, destinationChannel, relative);
}

// Answers a yes/no question and returns no count. Unlinked inputs, or a missing link item, give
// false however much the inputs differ.
bool eqCountOfLinkedInputs(const Ost::DPreset &preset, int a)
{
    const TIAddr link{"device", "stereo-link", a};
    if (!preset.contains(link) || !preset.value(link).toBool())
        return false;
    const Ost::TreeItem *x = preset.item(TIAddr{"device", "input", a});
    const Ost::TreeItem *y = preset.item(TIAddr{"device", "input", a + 1});
    if (binaryDiffers(x, y, linkedInputTags))
        return true;
    const QList<Ost::TreeItem *> ex = x->children(QStringLiteral("eq")),
                                 ey = y->children(QStringLiteral("eq"));
    const QList<Ost::TreeItem *> &longer = ex.size() >= ey.size() ? ex : ey;
    const int shorter = qMin(ex.size(), ey.size());
    // EQs beyond the shorter list have no partner to compare with, so an active one is itself a
    // difference. With 5 and 3 EQs, indices 3 and 4 of the longer list are tested.
    for (int i = shorter; i < longer.size(); ++i)
        if (longer.at(i)->child(QStringLiteral("active"))->value().toBool())
            return true;
    for (int i = 0; i < shorter; ++i)
        if (binaryDiffers(ex.at(i), ey.at(i), Ost::eqParameterTags))
            return true;
    return false;
}

// Both inputs can change: the values flow from a to b, but surplus active EQs are switched off on
// a as well. Afterwards eqCountOfLinkedInputs has no active surplus left to report.
void copyEqsBetweenInputs(Ost::DPreset &preset, int a, int b)
{
    const Ost::TreeItem *x = preset.item(TIAddr{"device", "input", a});
    Ost::TreeItem *y = preset.item(TIAddr{"device", "input", b});
    for (const QString &t : linkedInputTags)
        Ost::copyChildValue(x, y, t);
    const QList<Ost::TreeItem *> ex = x->children(QStringLiteral("eq")),
                                 ey = y->children(QStringLiteral("eq"));
    const int shorter = qMin(ex.size(), ey.size());
    for (int i = 0; i < shorter; ++i)
        for (const QString &t : Ost::eqParameterTags)
            Ost::copyChildValue(ex.at(i), ey.at(i), t);
    // At most one of the two lists is longer than the shared length, so the inner loop does work
    // for one input at most.
    for (const QList<Ost::TreeItem *> *eqs : {&ex, &ey})
        for (int i = shorter; i < eqs->size(); ++i)
            eqs->at(i)->child(QStringLiteral("active"))->setValue(false);
}

void copySpecialEqs(Ost::DPreset &target, const Ost::DPreset &source, const TIAddr &eq)
{
    // The index in the address counts special EQs only. If the source has EQs flagged special,
    // plain, special, then user EQ 1 takes its values from source EQ 2.
    const int n = eq.last().index;
    int k = 0;
    for (const Ost::TreeItem *item : source.item(eq.parent())->children(QStringLiteral("eq"))) {
        if (!isSpecialItem(item))
            continue;
        if (k++ == n) {
            Ost::TreeItem *to = target.item(eq);
            for (const QString &t : Ost::eqParameterTags)
                Ost::copyChildValue(item, to, t);
            return;
        }
    }
    qWarning() << "No special EQ" << n << "under" << eq.parent().toString() << "to reset" << eq.toString()
               << "from";
}

// Callers compare the result or use it to pair filters, so an unknown type throws here rather than
// silently matching nothing.
int filterTypeAt(const Ost::TreeItem *filter, int index)
{
    const int type = filter->child(QStringLiteral("filtertype"), index)->value().toInt();
    if (type != 0 && type != 1)
        throw Ost::TreeItemDataOutOfRange(type, QStringLiteral("filtertype"));
    return type;
}

void setUserPresetType(Ost::DPreset &preset, const Ost::DeviceConfigRepo *repository)
{
    const Ost::BinaryConverter converter(repository);
    // Export and import both finish before the preset is touched, so an exception from either
    // leaves it as it was. The temporary copy is freed on leaving the function.
    const std::unique_ptr<Ost::DPreset> copy(converter.importPreset(converter.exportPreset(preset)));
    preset.assign(*copy, true);
}

} // namespace Rux
} // namespace Tav
