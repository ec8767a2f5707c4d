#pragma once

// The "Preset Status" panel: the working preset's use of the target DSP's resources as meters, and its rule
// violations as a small HTML table. Recomputed on every change of the working preset.

#include <QGroupBox>
#include <QList>

class AbstractPresetManager;
class QLabel;
class QProgressBar;

namespace Ost {
class TIAddr;
struct PresetErrorReport;
} // namespace Ost
namespace Tav {
class AbstractResource;
}

class ResourceOverviewWidget : public QGroupBox
{
    Q_OBJECT

public:
    ResourceOverviewWidget(AbstractPresetManager *presetManager, QWidget *parent = nullptr);
    ~ResourceOverviewWidget() override;

    // Style, range, value and text of a meter for that use of a resource.
    static void setMeter(QProgressBar *meter, int used, int available);
    static QString buildStatusText(const QList<Ost::PresetErrorReport> &reports, bool duplicateIds);
    static QString describeReport(const Ost::PresetErrorReport &report);

    // Meters and status again, e.g. after the project's preset list was reloaded.
    void refresh() { update(); }

    QLabel *statusLabel() const { return m_status; }
    QProgressBar *delayMemMeter() const { return m_delayMem; }
    QProgressBar *firTapsMeter() const { return m_firTaps; }
    QProgressBar *biquadsMeter() const { return m_biquads; }
    QProgressBar *inputsMeter() const { return m_inputs; }

private:
    void onPresetValueChanged(const Ost::TIAddr &addr);
    void updateVisibility();
    void update();
    static void setMeter(QProgressBar *meter, const Tav::AbstractResource &resource);

    AbstractPresetManager *m_presetManager;
    QLabel *m_status;
    QProgressBar *m_delayMem;
    QProgressBar *m_firTaps;
    QProgressBar *m_biquads;
    QProgressBar *m_inputs;
    QLabel *m_delayMemLabel;
    QLabel *m_biquadsLabel;
    QLabel *m_inputsLabel;
    QLabel *m_firTapsLabel;
};
