#pragma once

// The "Curves" panel of the plot group: the input whose signal path is shown, the frequency range and, per
// output of that input, the curves to show; the list of the preset's inputs behind its input selector; and the
// phase plot's offset overlay. The plot group decides what is offered. GUI thread only.

#include "logic/curves/fullcurveid.h"
#include "ui/kit/plotcontrol.h"

#include <QAbstractListModel>
#include <QGroupBox>
#include <QList>
#include <QMultiMap>
#include <QPair>
#include <QSet>

class EqPlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Ost {
class DPreset;
}

// The designer's idea of the input being edited, which the panel can follow; −1 for none.
class AbstractSelectedInputSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual int currentlySelectedInput() const = 0;

Q_SIGNALS:
    void currentlySelectedInputChanged();
};

// One row per input of the preset, in input order: its type's caption, and the type id as Qt::UserRole.
class EditInputSelectorModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit EditInputSelectorModel(Ost::DPreset *preset, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Inputs added or removed at the end insert or remove rows; a changed type changes its row's data.
    void rebuild();

private:
    Ost::DPreset *m_preset;
    QList<int> m_types;
};

class PlotGroupControl : public QGroupBox
{
    Q_OBJECT

public:
    using OutputHeader = QPair<QString, bool>; // name, muted

    PlotGroupControl(Ost::DPreset *preset, AbstractSelectedInputSource *window, QWidget *parent = nullptr);

    int currentInput() const;
    int freqRangeIndex() const;
    QSet<Tav::FullCurveId> checkedCurves() const { return m_checked; }
    // Key −1: the input's own curves, key b: those of output b; each key's ids are listed newest first.
    void setCurves(const QMultiMap<int, Tav::FullCurveId> &groups, const EqPlot *plot);
    void setCheckedCurves(const QSet<Tav::FullCurveId> &curves);
    void setOutputHeaders(const QList<OutputHeader> &headers);

    QComboBox *inputSelector() const { return m_inputSelector; }
    QComboBox *freqRangeSelector() const { return m_freqRangeSelector; }
    QPushButton *followButton() const { return m_followButton; }
    const QList<QCheckBox *> &checkBoxes() const { return m_checkBoxes; }
    const QList<QLabel *> &outputHeaders() const { return m_headers; }

Q_SIGNALS:
    void stateChanged();
    void currentInputChanged();
    void currentFreqRangeChanged();

private:
    void onCurveToggled(int state);
    void followSelectedInput();

    QVBoxLayout *m_curveLayout = nullptr;
    QComboBox *m_inputSelector;
    QComboBox *m_freqRangeSelector;
    QPushButton *m_followButton;
    QWidget *m_content;
    QList<QCheckBox *> m_checkBoxes;
    QList<QLabel *> m_headers;
    QSet<Tav::FullCurveId> m_checked;
    AbstractSelectedInputSource *m_window;
};

// Phase offset by hand (0 … 999 ms) or following the latency ("= Latency" greys the box out).
class PhasePlotControl : public PlotControl
{
    Q_OBJECT

public:
    explicit PhasePlotControl(QWidget *canvas);

    bool isAutoPhase() const;
    void setOffset(double offsetMs);

    QDoubleSpinBox *offsetBox() const { return m_offsetBox; }
    QCheckBox *followBox() const { return m_followBox; }

Q_SIGNALS:
    void phaseOffsetChanged(double phaseOffset);
    void autoPhaseChanged(bool isAutomatic);

private:
    QDoubleSpinBox *m_offsetBox;
    QCheckBox *m_followBox;
};
