#pragma once

// The Designer's tool window with the signal flow of the working preset: one diagram per input, stacked, each
// with the outputs the input feeds. It follows the simulation's routing, paints small pictures into the
// blocks (master/room EQ response, crossover kind and response, limiter kind, speaker), keeps one active
// component across all diagrams and reports clicks on blocks. Curves are asked for again only while the
// window is shown. GUI thread only.

#include "core/dsp/curve.h"
#include "logic/curves/fullcurveid.h"
#include "ui/designer/signalflowdiagram.h"

#include <QList>
#include <QMainWindow>
#include <QPicture>
#include <QSet>

class QImage;

namespace Ost {
class DPreset;
class TIAddr;
} // namespace Ost
namespace Tav {
class SignalFlowSim;
}

class SignalFlowWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Neither the simulation nor the preset is owned; both outlive the window.
    SignalFlowWindow(Tav::SignalFlowSim *simulation, Ost::DPreset *preset, QWidget *parent = nullptr);
    ~SignalFlowWindow() override;

    void setActiveComponent(const SignalFlow::ComponentId &id);
    void setKindEnabled(int kind, bool enabled);

    // Block pictures of 65 × 30.
    static QPicture masterEqPicture(const Ost::ComplexCurve &data);
    // 0 simple, 1 two band, 2 custom, 3 off; others draw nothing.
    static QPicture limiterPicture(int limiterType);
    // 0 off, 1 and 2 FIR only, 3 IIR only, 4 both; others draw nothing.
    static QPicture crossoverPicture(int crossoverType, const Ost::ComplexCurve &data);
    static QPicture imagePicture(const QImage &image);

    const QList<SignalFlowDiagram1xn *> &diagrams() const { return m_diagrams; }
    SignalFlow::ComponentId activeComponent() const { return m_active; }
    const QSet<int> &disabledKinds() const { return m_disabledKinds; }
    const QSet<Tav::FullCurveId> &watchedCurves() const { return m_watched; }

Q_SIGNALS:
    void visibilityChanged(bool isVisible);
    void activeComponentChanged(SignalFlow::ComponentId id);

public Q_SLOTS:
    void rebuild();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onDiagramActiveComponentChanged(SignalFlowDiagram1xn *sender, const SignalFlow::ComponentId &id);
    void onCurveCompleted(const Tav::FullCurveId &id);
    void onCurveInvalidated(const Tav::FullCurveId &id);
    void onPresetValueChanged(const Ost::TIAddr &addr);
    void refreshAll();
    void refreshMasterEqPictures();
    void refreshMasterEqPicture(int input);
    void refreshOutputPicture(int output);
    void setPictureEverywhere(const SignalFlow::ComponentId &id, const QPicture &picture);

    Tav::SignalFlowSim *m_sim;
    Ost::DPreset *m_preset;
    QWidget *m_central;
    QList<SignalFlowDiagram1xn *> m_diagrams;
    SignalFlow::ComponentId m_active{6, 0};
    QSet<int> m_disabledKinds;
    QSet<Tav::FullCurveId> m_watched;
};
