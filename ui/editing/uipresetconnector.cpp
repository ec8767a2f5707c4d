/*
 * Keeps widgets and preset values in step both ways. A bound widget carries its address as a
 * dynamic property; its change signal leads to onWidgetValueChanged, which converts and writes the
 * value, while onPresetValueChanged loads the widgets at a changed address. Deferred widgets are
 * only marked dirty until submitPending writes them or reload drops the edits. m_loading is set
 * while the preset fills widgets, m_writing while a widget fills the preset. Reads that a state
 * function makes through PresetProxy under m_recording are remembered, so the function runs again
 * when they change.
 */
#include "ui/editing/uipresetconnector.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"
#include "ui/editing/abstractpresetvalueeditor.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/lineedit.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QDynamicPropertyChangeEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextCursor>

#include <algorithm>
#include <climits>

namespace {

const char AddrProperty[] = "addr";
const char UseDataProperty[] = "use_data";
const char DirtyProperty[] = "dirty";
const char RangeViolatedProperty[] = "isRangeViolated";

// An index of -1 in an element stands for any index.
bool hasWildcard(const Ost::TIAddr &pattern)
{
    for (const Ost::TIAddr::Element &e : pattern.elements()) {
        if (e.index == -1)
            return true;
    }
    return false;
}

// The pattern is at least as long as the address and agrees with it on the address's elements.
bool patternReaches(const Ost::TIAddr &pattern, const Ost::TIAddr &address)
{
    // A shorter address counts because a change of a parent may concern what lies below it. The
    // pattern a[-1]/b[0] is reached by a[2] and a[2]/b[0], but not by a[2]/b[1] or by anything
    // deeper.
    if (pattern.size() < address.size())
        return false;
    for (int i = 0; i < address.size(); ++i) {
        const Ost::TIAddr::Element &p = pattern.at(i);
        const Ost::TIAddr::Element &a = address.at(i);
        if (p.tag != a.tag || (p.index != -1 && p.index != a.index))
            return false;
    }
    return true;
}

void appendOnce(QVector<QWidget *> &list, QWidget *widget)
{
    if (!list.contains(widget))
        list.append(widget);
}

// Spin box and slider ranges are ints: an item type without limits gives the whole int range.
int truncatedToInt(double x)
{
    // The negated comparison also catches NaN, which becomes INT_MIN; casting NaN or an
    // out-of-range double to int would be undefined. In between, the cast cuts towards zero: 3.9
    // gives 3 and -3.9 gives -3.
    if (!(x > double(INT_MIN)))
        return INT_MIN;
    if (!(x < double(INT_MAX)))
        return INT_MAX;
    return int(x);
}

} // namespace

Ost::TIAddr UiPresetConnector::PresetProxy::address() const
{
    return m_connector->addressOf(m_widget);
}

// The read is recorded before the preset is asked, so an address that is absent now is remembered
// too. Absence shows as an invalid QVariant, which state functions can test for.
QVariant UiPresetConnector::PresetProxy::value(const Ost::TIAddr &address) const
{
    if (m_connector->m_recording)
        m_connector->recordDependency(QList<Ost::TIAddr>{address}, m_widget);
    const Ost::DPreset *preset = m_connector->m_preset;
    return preset->contains(address) ? preset->value(address) : QVariant();
}

QList<QVariant> UiPresetConnector::PresetProxy::values(const QList<Ost::TIAddr> &patterns) const
{
    if (m_connector->m_recording)
        m_connector->recordDependency(patterns, m_widget);
    return m_connector->m_preset->valuesAt(patterns);
}

// Asks the description and not the items, so an address can be valid with nothing stored there. No
// dependency is recorded: a state function that reads nothing else is not run again by value
// changes.
bool UiPresetConnector::PresetProxy::isValidAddress(const Ost::TIAddr &address) const
{
    return m_connector->m_preset->description()->isValidAddress(address);
}

// As a child of the preset the connector is deleted with it at the latest, which is why m_preset
// is used without null checks.
UiPresetConnector::UiPresetConnector(Ost::DPreset *preset) : QObject(preset), m_preset(preset)
{
    Tav::tiAddrMetaTypeId();
    connect(preset, &Ost::DPreset::valueChanged, this, &UiPresetConnector::onPresetValueChanged);
    connect(preset, &Ost::DPreset::recommendedRangeChanged, this,
            &UiPresetConnector::onRecommendedRangeChanged);
}

UiPresetConnector::~UiPresetConnector() = default;

void UiPresetConnector::bind(QWidget *widget, const Ost::TIAddr &address)
{
    addWidget(m_immediate, widget, address);
}

void UiPresetConnector::bindWithState(QWidget *widget, const Ost::TIAddr &address,
                                      ElementStateFunction function)
{
    // Binding comes first: the state function runs at once and may ask the proxy for the widget's
    // address, which bind() sets.
    bind(widget, address);
    setElementStateFunction(widget, std::move(function));
}

void UiPresetConnector::bindDeferred(QWidget *widget, const Ost::TIAddr &address)
{
    addWidget(m_deferred, widget, address);
}

// Registers and connects the widget but does not load it; the preset's value appears with the next
// reload() or change at the address.
void UiPresetConnector::addWidget(QList<QWidget *> &list, QWidget *widget, const Ost::TIAddr &address)
{
    list.append(widget);
    setAddress(widget, address);
    // On a first binding the event filter is installed after the address is set and misses that
    // change, so the index is marked stale by hand.
    m_indexStale = true;
    watch(widget);
    widget->installEventFilter(this);
    connectWidget(widget);
}

// Connects to destroyed once per widget, however many of the registering methods are called for
// it.
void UiPresetConnector::watch(QWidget *widget)
{
    if (m_watched.contains(widget))
        return;
    m_watched.insert(widget);
    connect(widget, &QObject::destroyed, this, [this, widget] { forget(widget); });
}

// The casts go from special to general. OstGui::LineEdit has to come before QLineEdit, or its text
// would be written at each keystroke instead of when editing is finished. A widget of none of
// these types stays unconnected.
void UiPresetConnector::connectWidget(QWidget *widget)
{
    const auto write = [this, widget](const QVariant &v) { onWidgetValueChanged(widget, v); };
    if (auto *e = qobject_cast<AbstractPresetValueEditor *>(widget)) {
        connect(e, &AbstractPresetValueEditor::valueChanged, this, write);
    } else if (auto *c = qobject_cast<QCheckBox *>(widget)) {
        connect(c, &QAbstractButton::toggled, this, [write](bool on) { write(on); });
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(widget)) {
        connect(d, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [write](double x) { write(x); });
    } else if (auto *s = qobject_cast<QSpinBox *>(widget)) {
        connect(s, QOverload<int>::of(&QSpinBox::valueChanged), this, [write](int x) { write(x); });
    } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
        connect(g, &QGroupBox::toggled, this, [write](bool on) { write(on); });
    } else if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        connect(b, &QAbstractButton::toggled, this, [write](bool on) { write(on); });
    } else if (auto *sl = qobject_cast<QAbstractSlider *>(widget)) {
        connect(sl, &QAbstractSlider::valueChanged, this, [write](int x) { write(x); });
    } else if (auto *cb = qobject_cast<QComboBox *>(widget)) {
        connect(cb, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [write](int i) { write(i); });
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(widget)) {
        connect(pt, &QPlainTextEdit::textChanged, this, [this, pt] { acceptPlainText(pt); });
    } else if (auto *le = qobject_cast<OstGui::LineEdit *>(widget)) {
        connect(le, &QLineEdit::editingFinished, this, [write, le] { write(le->text()); });
        // Cancelling writes nothing and puts the preset's value back into the box.
        connect(le, &OstGui::LineEdit::editingCancelled, this, [this, le] {
            QScopedValueRollback<bool> loading(m_loading, true);
            loadWidget(le);
        });
    } else if (auto *l = qobject_cast<QLineEdit *>(widget)) {
        connect(l, &QLineEdit::textChanged, this, [write](const QString &t) { write(t); });
    }
}

// Runs from destroyed, when the widget's derived parts are already gone, so the pointer serves as
// a key and must not be dereferenced. A container left out here would keep a dangling pointer for
// the next reload or value change.
void UiPresetConnector::forget(QWidget *widget)
{
    m_watched.remove(widget);
    m_immediate.removeAll(widget);
    m_deferred.removeAll(widget);
    m_rangeChecked.removeAll(widget);
    m_stateFunctions.remove(widget);
    m_toPreset.remove(widget);
    m_toWidget.remove(widget);
    m_allDependents.removeAll(widget);
    m_wildcardDependencies.erase(std::remove_if(m_wildcardDependencies.begin(), m_wildcardDependencies.end(),
                                                [widget](const Dependency &d) { return d.widget == widget; }),
                                 m_wildcardDependencies.end());
    for (auto it = m_dependentsByPrefix.begin(); it != m_dependentsByPrefix.end();) {
        it->removeAll(widget);
        // Prefixes without widgets are removed; erase returns the next valid iterator, so the loop
        // advances in just one of the two ways.
        it = it->isEmpty() ? m_dependentsByPrefix.erase(it) : std::next(it);
    }
    if (m_correcting == widget)
        m_correcting = nullptr;
    // The two address indexes still hold the pointer; being stale, they are rebuilt from the lists
    // cleaned above before their next use.
    m_indexStale = true;
}

// Setting a dynamic property sends this event at once, so the index also notices code that changes
// the address of a bound widget without going through setAddress(). The event itself is passed on.
bool UiPresetConnector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == AddrProperty)
        m_indexStale = true;
    return QObject::eventFilter(watched, event);
}

// The function runs here once with recording on, and this run alone collects its dependencies;
// later runs do not record. It must therefore read everything it depends on in this first run: a
// read behind a condition that is false now would not be remembered.
void UiPresetConnector::setElementStateFunction(QWidget *widget, ElementStateFunction function)
{
    Q_ASSERT(function);
    watch(widget);
    m_stateFunctions.insert(widget, std::move(function));
    QScopedValueRollback<bool> recording(m_recording, true);
    applyElementState(widget);
}

// The widget needs its address, and its converters if it has some, beforehand, because the range
// is computed at once. m_loading is set since a new range can clamp the widget's value, and that
// change must not reach the preset. Types that initBoxRange does not know end the program.
void UiPresetConnector::addRangeCheckedBox(QWidget *widget)
{
    m_rangeChecked.append(widget);
    watch(widget);
    QScopedValueRollback<bool> loading(m_loading, true);
    initBoxRange(widget);
}

// Moves the bound widgets to another place in the preset without loading them; call reload() to
// show the values found there.
void UiPresetConnector::setBaseAddress(const Ost::TIAddr &address)
{
    m_baseAddress = address;
    m_indexStale = true;
}

void UiPresetConnector::setAddress(QWidget *widget, const Ost::TIAddr &address)
{
    widget->setProperty(AddrProperty, QVariant::fromValue(address));
}

// Marks a box whose preset value is the current item's user data instead of its index. The box is
// returned so that the call can stand inside a bind() call.
QComboBox *UiPresetConnector::useData(QComboBox *box)
{
    box->setProperty(UseDataProperty, true);
    return box;
}

// The two functions should undo each other: the value is shown through one and written back
// through the other.
void UiPresetConnector::setValueConverters(QWidget *widget, ToPresetConverter toPreset,
                                           ToWidgetConverter toWidget)
{
    Q_ASSERT(toPreset && toWidget);
    watch(widget);
    m_toPreset.insert(widget, std::move(toPreset));
    m_toWidget.insert(widget, std::move(toWidget));
}

// Reverting is a plain reload: the preset's values replace the pending edits, and the dirty flags
// follow as the deferred widgets change.
void UiPresetConnector::setApplyRevertButtons(QAbstractButton *apply, QAbstractButton *revert)
{
    m_applyButton = apply;
    m_revertButton = revert;
    connect(apply, &QAbstractButton::clicked, this, &UiPresetConnector::submitPending);
    connect(revert, &QAbstractButton::clicked, this, &UiPresetConnector::reload);
    updateApplyRevertButtons();
}

// A widget without the property yields an empty address, so the result is then the base address
// itself.
Ost::TIAddr UiPresetConnector::addressOf(const QWidget *widget) const
{
    return m_baseAddress + qvariant_cast<Ost::TIAddr>(widget->property(AddrProperty));
}

QList<QWidget *> UiPresetConnector::dependentWidgets(const Ost::TIAddr &address) const
{
    // An empty address reaches every recorded read.
    if (address.isEmpty())
        return m_allDependents.toList();
    // Plain addresses are found with one lookup, because each was stored under its prefixes as
    // well. Patterns with a wildcard have no single key and are tried one by one; appendOnce keeps
    // a widget found both ways from being listed twice.
    QVector<QWidget *> out = m_dependentsByPrefix.value(address);
    for (const Dependency &d : m_wildcardDependencies) {
        if (patternReaches(d.pattern, address))
            appendOnce(out, d.widget);
    }
    return out.toList();
}

void UiPresetConnector::recordDependency(const QList<Ost::TIAddr> &patterns, QWidget *widget)
{
    for (const Ost::TIAddr &pattern : patterns) {
        if (pattern.isEmpty())
            continue;
        appendOnce(m_allDependents, widget);
        if (hasWildcard(pattern)) {
            m_wildcardDependencies.append(Dependency{pattern, widget});
            continue;
        }
        // A read of a[0]/b[1] is stored under a[0] and under a[0]/b[1], so a change reported for
        // either one finds the widget.
        Ost::TIAddr prefix;
        for (const Ost::TIAddr::Element &e : pattern.elements()) {
            prefix.append(e.tag, e.index);
            appendOnce(m_dependentsByPrefix[prefix], widget);
        }
    }
}

// The indexes are rebuilt on demand, so binding a hundred widgets in a row costs one rebuild and
// not a hundred. Both are rebuilt together, because they share the stale flag.
const QHash<Ost::TIAddr, QVector<QWidget *>> &UiPresetConnector::widgetsByAddress(bool deferred) const
{
    if (m_indexStale) {
        m_immediateAt.clear();
        m_deferredAt.clear();
        for (QWidget *w : m_immediate)
            m_immediateAt[addressOf(w)].append(w);
        for (QWidget *w : m_deferred)
            m_deferredAt[addressOf(w)].append(w);
        m_indexStale = false;
    }
    return deferred ? m_deferredAt : m_immediateAt;
}

void UiPresetConnector::onWidgetValueChanged(QWidget *widget, const QVariant &value)
{
    // While loading, only the flags of range-checked and deferred widgets follow.
    const bool rangeChecked = m_rangeChecked.contains(widget);
    const bool deferred = m_deferred.contains(widget);
    if (m_loading && !rangeChecked && !deferred)
        return;
    const Ost::TIAddr a = addressOf(widget);
    if (!m_preset->contains(a))
        return;
    if (rangeChecked)
        updateRangeViolation(widget);
    auto *box = qobject_cast<QComboBox *>(widget);
    // User data is already in the preset's form, so a box marked by useData bypasses its
    // converter.
    const QVariant p = box && box->property(UseDataProperty).toBool() ? box->currentData(Qt::UserRole)
                                                                      : toPresetValue(widget, value);
    if (deferred) {
        updateDirty(widget, a, p);
        updateApplyRevertButtons();
    }
    if (m_loading || !m_immediate.contains(widget))
        return;
    // Marks the change as coming from a widget: when it returns through onPresetValueChanged, the
    // widget with the focus is left alone and typing is not disturbed.
    QScopedValueRollback<bool> writing(m_writing, true);
    bool accepted = false;
    try {
        // The core answers false also for a value it already holds.
        accepted = m_preset->setValue(a, p, false);
        // Equality with the stored value tells a repeated value from a refused one; only a
        // refusal, or an exception, leads to the restore below.
        if (!accepted) {
            const Ost::TreeItem *item = m_preset->findItem(a);
            accepted = item && item->isValueEqual(p);
        }
    } catch (const Ost::Exception &) {
        accepted = false;
    }
    if (!accepted) {
        qDebug().noquote() << "Fail writing" << a.toString() << "to preset: restoring";
        // Without the flag the restored value would come back here as a new edit. loadWidget does
        // not look at the focus, so the box being typed in is restored as well.
        QScopedValueRollback<bool> loading(m_loading, true);
        loadWidget(widget);
    }
}

// Works in passes: replaceText fires textChanged, which enters here again with the new text, so
// returning after it loses nothing. With a limit of 5, "abcdefgh" is cut to "abcde" in the first
// pass, and the second pass checks and writes it.
void UiPresetConnector::acceptPlainText(QPlainTextEdit *edit)
{
    if (m_correcting == edit)
        return;
    const Ost::TIAddr a = addressOf(edit);
    const Ost::ItemProperties *type = m_preset->itemProperties(a.isEmpty() ? QString() : a.last().tag);
    if (!type)
        return;
    const QString t = edit->toPlainText();
    const auto replaceText = [edit](const QString &text) {
        // setPlainText puts the cursor at the start, so its position is saved and limited to the
        // length of the new text.
        const int position = edit->textCursor().position();
        edit->setPlainText(text);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(std::min(position, text.size()));
        edit->setTextCursor(cursor);
    };
    if (double(t.size()) > type->max()) {
        // The cut text comes back through textChanged and is checked then.
        replaceText(t.left(int(std::max(0.0, type->max()))));
        return;
    }
    if (type->isValidValue(t)) {
        onWidgetValueChanged(edit, t);
        return;
    }
    const QString corrected = type->sanitizedValue(t).toString();
    if (type->isValidValue(corrected)) {
        replaceText(corrected);
        return;
    }
    // Still refused (a text outside the value list): it stays as corrected and nothing is written.
    QScopedValueRollback<QPlainTextEdit *> correcting(m_correcting, edit);
    // With m_correcting set, the nested call returns at once; otherwise a text that is still
    // refused would be replaced again without end.
    replaceText(corrected);
}

QVariant UiPresetConnector::toPresetValue(QWidget *widget, const QVariant &value) const
{
    const auto it = m_toPreset.constFind(widget);
    if (it == m_toPreset.constEnd())
        return value;
    QVariant p = (*it)(value);
    if (widget->inherits("QDoubleSpinBox")) {
        const QPair<double, double> range = m_preset->recommendedRange(addressOf(widget));
        // A spin box rounds to its decimals, so a displayed limit can convert back to a value just
        // outside the range: if 0.25 is the upper limit and the box shows 0.3, the clamp gives
        // 0.25 again. Values without a converter are returned unclamped above.
        p = std::max(std::min(p.toDouble(), range.second), range.first);
    }
    return p;
}

QVariant UiPresetConnector::toWidgetValue(QWidget *widget, const QVariant &value) const
{
    const auto it = m_toWidget.constFind(widget);
    return it == m_toWidget.constEnd() ? value : (*it)(value);
}

// Callers set m_loading first, or the widget's change signal would write the loaded value back. An
// address that the preset lacks leaves the widget as it is.
void UiPresetConnector::loadWidget(QWidget *widget)
{
    const Ost::TIAddr a = addressOf(widget);
    if (m_preset->contains(a))
        setWidgetValue(widget, toWidgetValue(widget, m_preset->value(a)));
}

// The casts follow the order in connectWidget, so a widget is filled as the same type it was
// connected as.
void UiPresetConnector::setWidgetValue(QWidget *widget, const QVariant &value)
{
    if (auto *e = qobject_cast<AbstractPresetValueEditor *>(widget)) {
        e->setValue(value);
    } else if (auto *c = qobject_cast<QCheckBox *>(widget)) {
        c->setChecked(value.toBool());
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(widget)) {
        d->setValue(value.toDouble());
    } else if (auto *s = qobject_cast<QSpinBox *>(widget)) {
        s->setValue(value.toInt());
    } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
        g->setChecked(value.toBool());
    } else if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        b->setChecked(value.toBool());
    } else if (auto *sl = qobject_cast<QAbstractSlider *>(widget)) {
        sl->setValue(value.toInt());
    } else if (auto *cb = qobject_cast<QComboBox *>(widget)) {
        // findData gives -1 for a value that no item carries, and the box then shows no selection
        // instead of a wrong item.
        if (cb->property(UseDataProperty).toBool())
            cb->setCurrentIndex(cb->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
        else
            cb->setCurrentIndex(value.toInt());
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(widget)) {
        pt->setPlainText(value.toString());
    } else if (auto *l = qobject_cast<QLineEdit *>(widget)) {
        l->setText(value.toString());
    }
}

QVariant UiPresetConnector::widgetValue(QWidget *widget) const
{
    QVariant v;
    if (auto *e = qobject_cast<AbstractPresetValueEditor *>(widget))
        v = e->value();
    else if (auto *c = qobject_cast<QCheckBox *>(widget))
        v = c->isChecked();
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(widget))
        v = d->value();
    else if (auto *s = qobject_cast<QSpinBox *>(widget))
        v = s->value();
    else if (auto *sl = qobject_cast<QAbstractSlider *>(widget))
        v = sl->value();
    return toPresetValue(widget, v);
}

// Hidden leaves the enabled state alone, while the other two states show the widget again. For a
// group box, Disabled removes the check mark instead of greying the box out, so its title and
// contents stay readable.
void UiPresetConnector::applyElementState(QWidget *widget)
{
    const auto it = m_stateFunctions.constFind(widget);
    if (it == m_stateFunctions.constEnd())
        return;
    const ElementState state = (*it)(PresetProxy(this, widget));
    auto *group = qobject_cast<QGroupBox *>(widget);
    switch (state) {
    case Hidden:
        widget->setVisible(false);
        break;
    case Disabled:
        widget->setVisible(true);
        if (group) {
            const QSignalBlocker blocker(group);
            group->setCheckable(false);
        } else {
            widget->setEnabled(false);
        }
        break;
    case Enabled:
        widget->setVisible(true);
        if (group) {
            const QSignalBlocker blocker(group);
            // Making a group box checkable also checks it. Signals are blocked so that this does
            // not reach the preset, and the stored value is then put in its place.
            group->setCheckable(true);
            const Ost::TIAddr a = addressOf(group);
            if (m_preset->contains(a))
                group->setChecked(m_preset->value(a).toBool());
        } else {
            widget->setEnabled(true);
        }
        break;
    }
}

void UiPresetConnector::initBoxRange(QWidget *widget)
{
    const Ost::TIAddr a = addressOf(widget);
    // The description decides, so a range is set even while the preset holds no item at the
    // address.
    if (!m_preset->description()->isValidAddress(a))
        return;
    QPair<double, double> range = m_preset->recommendedRange(a);
    if (m_toWidget.contains(widget)) {
        const double lo = toWidgetValue(widget, range.first).toDouble();
        const double hi = toWidgetValue(widget, range.second).toDouble();
        // A converter may run downwards: with x to -x, the range -10 to 5 becomes 10 and -5, and
        // is put in order as -5 to 10.
        range = {std::min(lo, hi), std::max(lo, hi)};
    }
    if (auto *e = qobject_cast<AbstractPresetValueEditor *>(widget))
        e->setRange(range.first, range.second);
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(widget))
        d->setRange(range.first, range.second);
    else if (auto *s = qobject_cast<QSpinBox *>(widget))
        s->setRange(truncatedToInt(range.first), truncatedToInt(range.second));
    else if (auto *sl = qobject_cast<QAbstractSlider *>(widget))
        sl->setRange(truncatedToInt(range.first), truncatedToInt(range.second));
    else
        qFatal("initBoxRange not implemented for this type!");
}

// The box is confined to the recommended range, but the flag is judged by the value limits, in
// preset units, as widgetValue converts back. The negated test also flags NaN.
void UiPresetConnector::updateRangeViolation(QWidget *widget)
{
    const double x = widgetValue(widget).toDouble();
    const QPair<double, double> limits = m_preset->valueLimits(addressOf(widget));
    OstGui::setBoolFlagProperty(widget, RangeViolatedProperty, !(limits.first <= x && x <= limits.second));
}

// The item's own comparison decides where there is an item; plain QVariant equality is the
// fallback.
void UiPresetConnector::updateDirty(QWidget *widget, const Ost::TIAddr &address, const QVariant &presetValue)
{
    const Ost::TreeItem *item = m_preset->findItem(address);
    const bool same = item ? item->isValueEqual(presetValue) : m_preset->value(address) == presetValue;
    OstGui::setBoolFlagProperty(widget, DirtyProperty, !same);
}

// The dirty property on the widgets is the record of pending edits, so there is no counter to keep
// in step. Either button may be missing.
void UiPresetConnector::updateApplyRevertButtons()
{
    const bool anyDirty = std::any_of(m_deferred.cbegin(), m_deferred.cend(),
                                      [](const QWidget *w) { return w->property(DirtyProperty).toBool(); });
    if (m_applyButton)
        m_applyButton->setEnabled(anyDirty);
    if (m_revertButton)
        m_revertButton->setEnabled(anyDirty);
}

void UiPresetConnector::reload()
{
    // Ranges come before values: a box still limited to 0 to 1 would turn a loaded 5 into 1. The
    // flag covers the whole reload, so none of these changes is written to the preset, while the
    // range and dirty flags still follow.
    QScopedValueRollback<bool> loading(m_loading, true);
    for (QWidget *w : qAsConst(m_rangeChecked))
        initBoxRange(w);
    for (auto it = m_stateFunctions.cbegin(); it != m_stateFunctions.cend(); ++it)
        applyElementState(it.key());
    for (QWidget *w : qAsConst(m_immediate))
        loadWidget(w);
    for (QWidget *w : qAsConst(m_deferred))
        loadWidget(w);
}

// Dirty flags are not cleared here; an accepted value comes back through onPresetValueChanged,
// which compares again. One refused value does not stop the rest, and the signal is sent in either
// case.
void UiPresetConnector::submitPending()
{
    for (QWidget *w : qAsConst(m_deferred)) {
        const Ost::TIAddr a = addressOf(w);
        if (!m_preset->contains(a))
            continue;
        try {
            m_preset->setValue(a, widgetValue(w), false);
        } catch (const Ost::Exception &) {
            // A refused value keeps its widget "dirty".
        }
    }
    Q_EMIT submittedChangesToPreset();
}

void UiPresetConnector::onPresetValueChanged(const Ost::TIAddr &address)
{
    for (QWidget *w : dependentWidgets(address))
        applyElementState(w);
    // State functions may read addresses outside the base, so they are served before this test;
    // the bound widgets all lie below the base.
    if (!address.startsWith(m_baseAddress))
        return;
    // The list is taken as a copy, so it stays intact if loading a widget leads to a rebuild of
    // the index.
    const QVector<QWidget *> immediate = widgetsByAddress(false).value(address);
    if (!immediate.isEmpty()) {
        QScopedValueRollback<bool> loading(m_loading, true);
        const QVariant v = m_preset->value(address);
        for (QWidget *w : immediate) {
            // The box being typed in keeps what the user typed.
            if (m_writing && w->hasFocus())
                continue;
            setWidgetValue(w, toWidgetValue(w, v));
        }
    }
    const QVector<QWidget *> deferred = widgetsByAddress(true).value(address);
    if (!deferred.isEmpty()) {
        // A deferred widget keeps the user's edit when the preset changes beneath it; the edit is
        // just compared with the new value, and it ceases to be dirty if the two now agree.
        for (QWidget *w : deferred)
            updateDirty(w, address, widgetValue(w));
        updateApplyRevertButtons();
    }
}

// Refreshes the flag alone; the range set on the box stays until the next reload().
void UiPresetConnector::onRecommendedRangeChanged(const Ost::TIAddr &address)
{
    for (QWidget *w : qAsConst(m_rangeChecked)) {
        if (addressOf(w) == address)
            updateRangeViolation(w);
    }
}

// A ready-made state function: an address that the preset lacks reads as an invalid value and
// hides the widget. The read is recorded, so a change at the address runs this again.
UiPresetConnector::ElementState showIfValueState(const UiPresetConnector::PresetProxy &proxy)
{
    return proxy.value(proxy.address()).isValid() ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
}

void setBoxFromItem(const Ost::TreeItem *item, QDoubleSpinBox *box)
{
    const Ost::ItemProperties *type = item->itemProperties();
    // The range is set before the value, because the box clamps a value to the range in force at
    // that moment. The box is filled once and not bound.
    box->setRange(type->min(), type->max());
    box->setValue(item->value().toDouble());
}
