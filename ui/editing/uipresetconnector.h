#pragma once

// Binds the controls of an editor to values of one preset: shows the preset's values, writes edits at once
// (immediate widgets) or on Apply (deferred widgets), follows changes made elsewhere, shows, hides, enables
// and disables controls by rules read from the preset, keeps box ranges at the recommended ranges and flags
// boxes whose value lies outside the preset's limits ("dirty", "isRangeViolated").
//
// A widget's address (its "addr" property) is relative to the connector's base address. The connector is a
// QObject child of its preset and dies with it; a destroyed widget is forgotten. GUI thread only: the
// preset's signals arrive directly, so an immediate write comes back through onPresetValueChanged before
// it returns.

#include "core/preset/tiaddr.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QVector>

#include <functional>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QPlainTextEdit;
class QWidget;

namespace Ost {
class DPreset;
class TreeItem;
} // namespace Ost

class UiPresetConnector : public QObject
{
    Q_OBJECT

public:
    // Any other value leaves the widget as it is.
    enum ElementState
    {
        Hidden = 1,
        // Shown but disabled; a group box only loses its check box.
        Disabled = 2,
        Enabled = 3
    };

    // What a state function reads the preset through. The reads of a function's first evaluation (in
    // setElementStateFunction) are recorded: a later change at or above a read address evaluates it again.
    class PresetProxy
    {
    public:
        PresetProxy(UiPresetConnector *connector, QWidget *widget) : m_connector(connector), m_widget(widget)
        {
        }

        QWidget *widget() const { return m_widget; }
        // The widget's full address.
        Ost::TIAddr address() const;
        // Invalid when the preset does not contain the full address.
        QVariant value(const Ost::TIAddr &address) const;
        QList<QVariant> values(const QList<Ost::TIAddr> &patterns) const;
        bool isValidAddress(const Ost::TIAddr &address) const;

    private:
        UiPresetConnector *m_connector;
        QWidget *m_widget;
    };

    using ElementStateFunction = std::function<ElementState(const PresetProxy &)>;
    using ToPresetConverter = std::function<QVariant(const QVariant &)>;
    using ToWidgetConverter = std::function<QVariant(const QVariant &)>;

    explicit UiPresetConnector(Ost::DPreset *preset);
    ~UiPresetConnector() override;

    Ost::DPreset *preset() const { return m_preset; }

    // Nothing is loaded until the next reload.
    void bind(QWidget *widget, const Ost::TIAddr &address);
    void bindWithState(QWidget *widget, const Ost::TIAddr &address, ElementStateFunction function);
    // Edits only make the widget "dirty" until submitPending; changes of the preset do not move it.
    void bindDeferred(QWidget *widget, const Ost::TIAddr &address);
    // Any widget, bound or not; applied at once. The function must read everything its result can depend on
    // in this first call.
    void setElementStateFunction(QWidget *widget, ElementStateFunction function);
    // The widget's address must be set already. Only editors, double and int spin boxes and sliders.
    void addRangeCheckedBox(QWidget *widget);
    // No reload.
    void setBaseAddress(const Ost::TIAddr &address);
    Ost::TIAddr baseAddress() const { return m_baseAddress; }
    static void setAddress(QWidget *widget, const Ost::TIAddr &address);
    // The box's preset value is its current item's data, not its index.
    static QComboBox *useData(QComboBox *box);
    // Both must be callable. A converted double spin box writes at most the recommended range.
    void setValueConverters(QWidget *widget, ToPresetConverter toPreset, ToWidgetConverter toWidget);
    // Apply writes the deferred widgets, Revert reloads; both are enabled while one of them is "dirty".
    void setApplyRevertButtons(QAbstractButton *apply, QAbstractButton *revert);

    Ost::TIAddr addressOf(const QWidget *widget) const;
    // The widgets whose element states read at or below the address.
    QList<QWidget *> dependentWidgets(const Ost::TIAddr &address) const;

public Q_SLOTS:
    void reload();
    void submitPending();

Q_SIGNALS:
    void submittedChangesToPreset();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Dependency
    {
        Ost::TIAddr pattern;
        QWidget *widget;
    };

    void addWidget(QList<QWidget *> &list, QWidget *widget, const Ost::TIAddr &address);
    void connectWidget(QWidget *widget);
    void watch(QWidget *widget);
    void forget(QWidget *widget);
    void onWidgetValueChanged(QWidget *widget, const QVariant &value);
    void acceptPlainText(QPlainTextEdit *edit);
    void onPresetValueChanged(const Ost::TIAddr &address);
    void onRecommendedRangeChanged(const Ost::TIAddr &address);
    void recordDependency(const QList<Ost::TIAddr> &patterns, QWidget *widget);

    QVariant toPresetValue(QWidget *widget, const QVariant &value) const;
    QVariant toWidgetValue(QWidget *widget, const QVariant &value) const;
    void loadWidget(QWidget *widget);
    void setWidgetValue(QWidget *widget, const QVariant &value);
    QVariant widgetValue(QWidget *widget) const;
    void applyElementState(QWidget *widget);
    void initBoxRange(QWidget *widget);
    void updateRangeViolation(QWidget *widget);
    void updateDirty(QWidget *widget, const Ost::TIAddr &address, const QVariant &presetValue);
    void updateApplyRevertButtons();
    const QHash<Ost::TIAddr, QVector<QWidget *>> &widgetsByAddress(bool deferred) const;

    QSet<QWidget *> m_watched;
    QList<QWidget *> m_immediate;
    QList<QWidget *> m_deferred;
    QList<QWidget *> m_rangeChecked;
    QPointer<QAbstractButton> m_applyButton;
    QPointer<QAbstractButton> m_revertButton;
    QHash<QWidget *, ElementStateFunction> m_stateFunctions;
    // Recorded reads: a pattern with a wildcard is tested one by one, any other is found through each of its
    // leading parts (a change at /device/output[0] reaches the reads of /device/output[0]/gain).
    QVector<Dependency> m_wildcardDependencies;
    QHash<Ost::TIAddr, QVector<QWidget *>> m_dependentsByPrefix;
    QVector<QWidget *> m_allDependents;
    QHash<QWidget *, ToPresetConverter> m_toPreset;
    QHash<QWidget *, ToWidgetConverter> m_toWidget;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_baseAddress;
    bool m_recording = false;
    bool m_loading = false;
    bool m_writing = false;
    // The edit whose text the plain-text check is setting; its textChanged is not checked again.
    QPlainTextEdit *m_correcting = nullptr;
    // Bound widgets by full address, rebuilt after a binding, a base address or an "addr" changed.
    mutable QHash<Ost::TIAddr, QVector<QWidget *>> m_immediateAt;
    mutable QHash<Ost::TIAddr, QVector<QWidget *>> m_deferredAt;
    mutable bool m_indexStale = true;
};

// Shows the widget enabled when the preset holds a value at the widget's own address, else hides it.
UiPresetConnector::ElementState showIfValueState(const UiPresetConnector::PresetProxy &proxy);

// Without a connector: the box takes the item type's limits, then the item's value.
void setBoxFromItem(const Ost::TreeItem *item, QDoubleSpinBox *box);
