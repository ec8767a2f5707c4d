#pragma once

// One device watched: its meters, model, firmware and DSP components, its self diagnostic and the link state.
// While visible it holds an interest in the sync manager's Monitoring, so that the device sends meter data.
// GUI thread.

#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/syncinterest.h"

#include <QDialog>

#include <memory>

class DeviceMeterWidget;
class LedIndicator;
class QLabel;
class QLineEdit;
class QTextBrowser;

namespace Ost {
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {
class DeviceTypeExpert;
class SyncManagerBase;
} // namespace Tav

class SimpleMonitoringWindow : public QDialog
{
    Q_OBJECT

public:
    // The sync manager and the repository are not owned and outlive the window.
    SimpleMonitoringWindow(Tav::SyncManagerBase *syncManager, const Ost::DeviceConfigRepo *repository,
                           std::shared_ptr<const Tav::DeviceTypeExpert> expert, QWidget *parent = nullptr);
    ~SimpleMonitoringWindow() override;

    DeviceMeterWidget *meters() const { return m_meters; }
    QLabel *heading() const { return m_heading; }
    QTextBrowser *dspReportDisplay() const { return m_dspReport; }
    QTextBrowser *diagnosticDisplay() const { return m_diagnostic; }
    QLineEdit *linkStateDisplay() const { return m_linkStateDisplay; }
    LedIndicator *linkStateLed() const { return m_linkStateLed; }
    // The rich text last given to the DSP report.
    QString dspReportHtml() const { return m_dspReportHtml; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTitle();
    void updateDiagnostic();
    void updateDspReport();
    void showDspReport(const QString &html);
    void updateLinkState();

    Tav::SyncManagerBase *m_syncManager;
    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<const Tav::DeviceTypeExpert> m_expert;
    Tav::SyncInterest m_interest;
    QLabel *m_heading;
    DeviceMeterWidget *m_meters;
    QTextBrowser *m_dspReport;
    LedIndicator *m_linkStateLed;
    QLineEdit *m_linkStateDisplay;
    QTextBrowser *m_diagnostic;
    QString m_dspReportHtml;
};
