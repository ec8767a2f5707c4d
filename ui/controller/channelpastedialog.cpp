/*
 * Copying puts a channel on the clipboard as a typed mime object; pasting clones both that
 * object's preset and the live preset, then runs the dialog over the two clones. The dialog's
 * constructor compares the two channels once and builds its check boxes from the result, so each
 * row already tells whether its copy can be made. Accepting runs the copy of each checked row on
 * the working clone. Only an accepted dialog has that clone assigned back to the live preset, so a
 * cancelled or failed paste leaves the live preset as it was.
 */
#include "ui/controller/channelpastedialog.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/presets/logicalchannelmimedata.h"
#include "logic/presets/userpresetediting.h"
#include "ui/kit/userdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace KyrCon {

namespace {

const QString &filterTag()
{
    static const QString t = QStringLiteral("filter");
    return t;
}

// The tag of the address's last element, "output" for an address that ends in an output element.
// An empty address gives an empty string, so last() is not called on an empty list.
QString channelKind(const Ost::TIAddr &channel)
{
    return channel.isEmpty() ? QString() : channel.last().tag;
}

// The item's value under the tag as an int; none without such a child.
std::optional<int> childInt(const Ost::TreeItem *item, const QString &tag)
{
    if (item->childCount(tag) == 0)
        return std::nullopt;
    return item->child(tag)->value().toInt();
}

// A filter without an "active" child counts as inactive.
bool isActive(const Ost::TreeItem *filter)
{
    return filter->childCount(QStringLiteral("active")) > 0 &&
           filter->child(QStringLiteral("active"))->value().toBool();
}

// The filters row counts type 1 as high pass and 0 as low pass. A filter without a type is
// unsupported too, which is why callers may dereference childInt() once this has returned true.
bool isSupportedType(const Ost::TreeItem *filter)
{
    const std::optional<int> type = childInt(filter, QStringLiteral("filtertype"));
    return type && (*type == 0 || *type == 1);
}

} // namespace

ChannelPasteDialog::ChannelPasteDialog(const Ost::DPreset *source, const Ost::TIAddr &sourceAddress,
                                       Ost::DPreset *target, const Ost::TIAddr &targetAddress,
                                       QWidget *parent)
    : QDialog(parent), m_source(source), m_target(target), m_sourceAddress(sourceAddress),
      m_targetAddress(targetAddress)
{
    setWindowTitle(tr("Paste to channel..."));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The order of these calls is the order of the rows on screen. A builder that finds its
    // category does not apply returns without a row and leaves its pointer null, which accept()
    // allows for.
    buildEqRow(layout);
    buildLimiterRow(layout);
    buildFiltersRow(layout);
    buildChannelValuesRow(layout);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &ChannelPasteDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ChannelPasteDialog::reject);
}

ChannelPasteDialog::~ChannelPasteDialog() = default;

// One flag sets both states: a row that cannot be copied is greyed and unchecked, so accept() need
// only ask isChecked(). The dialog is the box's parent and deletes it.
QCheckBox *ChannelPasteDialog::addRow(QVBoxLayout *layout, const QString &objectName, const QString &text,
                                      bool enabled)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(objectName);
    box->setEnabled(enabled);
    box->setChecked(enabled);
    layout->addWidget(box);
    return box;
}

// The smaller of the two counts is what can be replaced. With 5 EQs in the source and 8 in the
// target the text is "Replace first 5 EQ(s) (target has 8)"; with 8 and 5 it is "Replace 5 EQ(s)
// (source has 8)". If either side has none, n is 0 and the row is disabled.
void ChannelPasteDialog::buildEqRow(QVBoxLayout *layout)
{
    const QString eq = QStringLiteral("eq");
    const int a = m_source->childCount(m_sourceAddress, eq);
    const int b = m_target->childCount(m_targetAddress, eq);
    const int n = qMin(a, b);
    QString text;
    if (a < b)
        text = tr("Replace first %n EQ(s) (target has %1)", nullptr, n).arg(b);
    else if (a > b)
        text = tr("Replace %n EQ(s) (source has %1)", nullptr, n).arg(a);
    else
        text = tr("Replace %n EQ(s)", nullptr, n);
    m_eqCheckBox = addRow(layout, QStringLiteral("eqCheckBox"), text, n > 0);
}

// The row exists only between two outputs, and an "impedance" entry under the channel is taken as
// the sign of a limiter definition. If neither side has one there is no row; if just one has it,
// the disabled row says which side lacks it.
void ChannelPasteDialog::buildLimiterRow(QVBoxLayout *layout)
{
    if (channelKind(m_sourceAddress) != QLatin1String("output") ||
        channelKind(m_targetAddress) != QLatin1String("output"))
        return;
    const bool s = m_source->contains(m_sourceAddress.child(QStringLiteral("impedance")));
    const bool t = m_target->contains(m_targetAddress.child(QStringLiteral("impedance")));
    if (!s && !t)
        return;
    const QString name = QStringLiteral("limiterCheckBox");
    if (s && t)
        m_limiterCheckBox = addRow(layout, name, tr("Limiter"), true);
    else if (t)
        m_limiterCheckBox = addRow(layout, name, tr("Source has no limiter definition"), false);
    else
        m_limiterCheckBox = addRow(layout, name, tr("Target allows no limiter definition"), false);
}

void ChannelPasteDialog::buildFiltersRow(QVBoxLayout *layout)
{
    if (channelKind(m_sourceAddress) != QLatin1String("output") ||
        channelKind(m_targetAddress) != QLatin1String("output"))
        return;
    // A channel missing from its preset counts as a channel without filters.
    const QList<Ost::TreeItem *> from = m_source->contains(m_sourceAddress)
                                            ? m_source->item(m_sourceAddress)->children(filterTag())
                                            : QList<Ost::TreeItem *>();
    const QList<Ost::TreeItem *> to = m_target->contains(m_targetAddress)
                                          ? m_target->item(m_targetAddress)->children(filterTag())
                                          : QList<Ost::TreeItem *>();
    if (from.isEmpty() && to.isEmpty())
        return;
    const QString name = QStringLiteral("filtersCheckBox");

    // A filter type the copy does not know would end the copy half-way: such a row is not offered.
    bool unsupported = false;
    int h = 0, l = 0;
    for (const Ost::TreeItem *f : from) {
        // Inactive source filters are passed over before their type is looked at, so an unknown
        // type blocks the row only if that filter is active. The target's filters are all checked,
        // active or not, since each is a possible slot.
        if (!isActive(f))
            continue;
        if (!isSupportedType(f)) {
            unsupported = true;
            continue;
        }
        (*childInt(f, QStringLiteral("filtertype")) == 1 ? h : l) += 1;
    }
    const int slotCount = to.size();
    int highPassSlots = 0;
    for (const Ost::TreeItem *f : to) {
        if (!isSupportedType(f))
            unsupported = true;
        else if (*childInt(f, QStringLiteral("filtertype")) == 1)
            ++highPassSlots;
    }
    // Counting the rest as low pass holds only because a target with any other type leaves at the
    // next test, before this number is used.
    const int lowPassSlots = slotCount - highPassSlots;
    if (unsupported) {
        m_filtersCheckBox = addRow(layout, name, tr("Filters (unsupported filter type)"), false);
        return;
    }

    // The order of the source's first filter of the type, and the maximum of the base's user filter of that
    // type; no maximum without a base or without such a filter.
    const QPair<Ost::TreeItem *, Ost::TreeItem *> userFilters =
        Tav::filterItemsUnder(*m_target, m_targetAddress);
    // Tells whether the source's order exceeds the target's maximum, and fills in both numbers for
    // the row's text only when both are known. An order of 4 against a maximum of 4 passes; 8
    // against 4 does not. If the filter, its order or the maximum is missing, there is no limit to
    // apply and the answer is false.
    const auto tooHigh = [&](int type, int *order, int *maximum) {
        const Ost::TreeItem *first = nullptr;
        for (const Ost::TreeItem *f : from) {
            if (childInt(f, QStringLiteral("filtertype")) == type) {
                first = f;
                break;
            }
        }
        // The pair holds the low pass filter first and the high pass filter second.
        const Ost::TreeItem *user = type == 1 ? userFilters.second : userFilters.first;
        if (!first || !user)
            return false;
        const std::optional<int> o = childInt(first, QStringLiteral("order"));
        const std::optional<int> m = childInt(user, QStringLiteral("max-order"));
        if (!o || !m)
            return false;
        *order = *o;
        *maximum = *m;
        return *o > *m;
    };

    // The first test that fits decides the text, so the order matters: once the second has passed,
    // h and l are at most 1 and the last four branches cover every combination. Example: a source
    // with one active filter of each type has h = 1 and l = 1; a target with two high pass slots
    // passes the total (2) and the high pass test, then fails at lowPassSlots 0 < 1 and gets the
    // LP text.
    int order = 0, maximum = 0;
    if (slotCount < h + l)
        m_filtersCheckBox =
            addRow(layout, name,
                   tr("Source defines %n filter(s) (target allows %1)", nullptr, h + l).arg(slotCount), false);
    else if (h > 1 || l > 1)
        m_filtersCheckBox =
            addRow(layout, name, tr("Source defines several filters of one type (unsupported)"), false);
    else if (highPassSlots < h)
        m_filtersCheckBox = addRow(layout, name, tr("Source defines HP (not allowed by target)"), false);
    else if (lowPassSlots < l)
        m_filtersCheckBox = addRow(layout, name, tr("Source defines LP (not allowed by target)"), false);
    else if (h > 0 && tooHigh(1, &order, &maximum))
        m_filtersCheckBox =
            addRow(layout, name,
                   tr("Source defines HP of order %1 (target allows %2)").arg(order).arg(maximum), false);
    else if (l > 0 && tooHigh(0, &order, &maximum))
        m_filtersCheckBox =
            addRow(layout, name,
                   tr("Source defines LP of order %1 (target allows %2)").arg(order).arg(maximum), false);
    else if (h == 0 && l == 0)
        m_filtersCheckBox = addRow(layout, name, tr("Filters (set to inactive)"), true);
    else if (h == 0)
        m_filtersCheckBox = addRow(layout, name, tr("Filters (Low Pass)"), true);
    else if (l == 0)
        m_filtersCheckBox = addRow(layout, name, tr("Filters (High Pass)"), true);
    else
        m_filtersCheckBox = addRow(layout, name, tr("Filters (High Pass + Low Pass)"), true);
}

// Gain, delay and the rest are offered only between channels of the same kind. Just the text
// differs for inputs, which it promises no phase; the copy in accept() is the same call for both
// kinds.
void ChannelPasteDialog::buildChannelValuesRow(QVBoxLayout *layout)
{
    const QString kind = channelKind(m_sourceAddress);
    if (kind != channelKind(m_targetAddress))
        return;
    m_channelValuesCheckBox = addRow(
        layout, QStringLiteral("channelValuesCheckBox"),
        kind == QLatin1String("input") ? tr("Gain, Delay, Mute") : tr("Gain, Delay, Phase, Mute"), true);
}

// Each copy writes straight into the target and nothing is rolled back here: if the filters throw,
// EQs copied before them stay. The log can still say that nothing was applied because
// pasteChannelFromClipboard() drops its working clone unless the dialog ends Accepted.
void ChannelPasteDialog::accept()
{
    // The pointer is null for a row that was not built.
    const auto checked = [](const QCheckBox *box) { return box && box->isChecked(); };
    try {
        if (checked(m_eqCheckBox))
            Tav::Rux::copyEqValues(*m_source, m_sourceAddress, *m_target, m_targetAddress);
        if (checked(m_filtersCheckBox))
            Tav::Rux::copyFilters(*m_source, m_sourceAddress, *m_target, m_targetAddress);
        if (checked(m_channelValuesCheckBox))
            Tav::Rux::copyChannelValues(*m_source, m_sourceAddress, *m_target, m_targetAddress);
        if (checked(m_limiterCheckBox))
            Tav::Rux::copyLimiterValues(*m_source, m_sourceAddress, *m_target, m_targetAddress);
    } catch (const Ost::Exception &e) {
        qWarning().noquote() << "Paste to" << m_targetAddress.toString()
                             << "failed, nothing applied:" << e.what();
        done(QDialog::Rejected);
        return;
    }
    QDialog::accept();
}

void copyChannelToClipboard(const Ost::DPreset &preset, const Ost::TIAddr &channel, const QString &text)
{
    qDebug() << "copying" << channel.toString();
    // The clipboard takes ownership of the object in setMimeData(), so it must not be deleted
    // here.
    auto *data = new Tav::LogicalChannelMimeData(preset, channel);
    data->setText(text);
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

bool clipboardHoldsChannel()
{
    // The cast goes by the object's class, not by its formats, so plain text does not count even
    // if it came from a copied channel. An empty clipboard may give a null pointer, which the cast
    // passes on as null.
    return qobject_cast<const Tav::LogicalChannelMimeData *>(QApplication::clipboard()->mimeData()) != nullptr;
}

bool pasteChannelFromClipboard(Ost::DPreset *livePreset, const Ost::TIAddr &channel, QWidget *parent)
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    const auto *payload = qobject_cast<const Tav::LogicalChannelMimeData *>(mime);
    if (!payload) {
        qDebug().noquote() << "Erroneous paste, formats:"
                           << QStringLiteral("(%1)").arg(mime ? mime->formats().join(QStringLiteral(", ")) : QString());
        return false;
    }
    // A snapshot: while the dialog runs, another program may take the clipboard and Qt then deletes the
    // payload.
    const std::unique_ptr<Ost::DPreset> source(payload->preset().clone());
    // Taken by value before the dialog runs, for the same reason as the snapshot: the payload may
    // be gone afterwards.
    const Ost::TIAddr sourceChannel = payload->channel();
    // Both clones are declared before the dialog and so destroyed after it, which keeps the raw
    // pointers it holds valid for its whole life.
    const std::unique_ptr<Ost::DPreset> working(livePreset->clone());
    ChannelPasteDialog dialog(source.get(), sourceChannel, working.get(), channel, parent);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted)
        return false;
    // All checked categories reach the live preset in this one assignment, and the preset object
    // itself stays the same for those who hold a pointer to it.
    livePreset->assign(*working);
    return true;
}

} // namespace KyrCon
