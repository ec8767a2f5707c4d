/*
 * Builds a dialog around the sync manager's device and keeps its text and link display current.
 * Four update methods read the device afresh through the sync manager and overwrite their own
 * widgets; the constructor runs them once and then lets signals run them again. New device data
 * refreshes title, diagnostic and DSP report, while online changes and link state changes refresh
 * the LED and its text. The meters are handed the device and repository and work on their own from
 * there. Showing the window takes up the Monitoring interest and hiding it gives it up.
 */
#include "ui/manager/monitoring/simplemonitoringwindow.h"

#include "core/device/devices/device.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicemodelkey.h"
#include "logic/devices/syncmanagerbase.h"
#include "logic/presets/devicetexts.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/ledindicator.h"
#include "ui/manager/monitoring/devicemeterwidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

// The sync manager must not be null, as it is asked for its device here and in the update methods.
// The device itself may be null. Meters and device signals are bound to the device found here,
// while the update methods ask the manager again on each run.
SimpleMonitoringWindow::SimpleMonitoringWindow(Tav::SyncManagerBase *syncManager,
                                               const Ost::DeviceConfigRepo *repository,
                                               std::shared_ptr<const Tav::DeviceTypeExpert> expert,
                                               QWidget *parent)
    : QDialog(parent), m_syncManager(syncManager), m_repository(repository), m_expert(std::move(expert))
{
    setObjectName(QStringLiteral("SimpleMonitoringWindow"));
    resize(400, 627);
    setWindowTitle(tr("Dialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_heading = new QLabel(tr("<h2>Monitoring xyz</h2>"), this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setProperty("vid4_style", tr("heading"));
    layout->addWidget(m_heading);

    auto *meterBox = new QGroupBox(tr("Meters"), this);
    meterBox->setObjectName(QStringLiteral("groupBox"));
    meterBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *meterLayout = new QVBoxLayout(meterBox);
    meterLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_meters = new DeviceMeterWidget(meterBox);
    m_meters->setObjectName(QStringLiteral("meteringWidget"));
    m_meters->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    meterLayout->addWidget(m_meters);
    layout->addWidget(meterBox);

    auto *infoBox = new QGroupBox(tr("Device Info"), this);
    infoBox->setObjectName(QStringLiteral("groupBox_2"));
    auto *grid = new QGridLayout(infoBox);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *dspLabel = new QLabel(tr("DSPs"), infoBox);
    dspLabel->setObjectName(QStringLiteral("label"));
    grid->addWidget(dspLabel, 0, 0);
    auto *linkLabel = new QLabel(tr("Link State"), infoBox);
    linkLabel->setObjectName(QStringLiteral("label_3"));
    grid->addWidget(linkLabel, 0, 2, 1, 2);
    m_dspReport = new QTextBrowser(infoBox);
    m_dspReport->setObjectName(QStringLiteral("dspReportDisplay"));
    m_dspReport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_dspReport, 1, 0, 3, 2);
    m_linkStateLed = new LedIndicator(infoBox);
    m_linkStateLed->setObjectName(QStringLiteral("linkStateLed"));
    m_linkStateLed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_linkStateLed->setMinimumSize(24, 24);
    grid->addWidget(m_linkStateLed, 1, 2);
    m_linkStateDisplay = new QLineEdit(infoBox);
    m_linkStateDisplay->setObjectName(QStringLiteral("linkStateDisplay"));
    m_linkStateDisplay->setReadOnly(true);
    grid->addWidget(m_linkStateDisplay, 1, 3);
    auto *diagnosticLabel = new QLabel(tr("Self Diagnostic"), infoBox);
    diagnosticLabel->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(diagnosticLabel, 2, 2, 1, 2);
    m_diagnostic = new QTextBrowser(infoBox);
    m_diagnostic->setObjectName(QStringLiteral("diagnosticDisplay"));
    m_diagnostic->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_diagnostic, 3, 2, 1, 2);
    layout->addWidget(infoBox);

    // The first fill is done by hand, because the signals connected below report later changes and
    // not the present state.
    updateTitle();
    updateDiagnostic();
    updateDspReport();
    updateLinkState();
    Ost::Device *device = m_syncManager->device();
    m_meters->setRepository(m_repository);
    m_meters->setDevice(device);
    if (device) {
        connect(device, &Ost::Device::deviceDataChanged, this, [this] {
            updateTitle();
            updateDiagnostic();
            updateDspReport();
        });
        connect(device, &Ost::Device::onlineStateChanged, this, &SimpleMonitoringWindow::updateLinkState);
    }
    // Connected outside the device test, since this signal comes from the sync manager, which
    // exists without a device too.
    connect(m_syncManager, &Tav::AbstractSyncManager::linkStateChanged, this,
            &SimpleMonitoringWindow::updateLinkState);
}

SimpleMonitoringWindow::~SimpleMonitoringWindow() = default;

// A show event can also arrive when a minimized window is restored, without a hide event of the
// dialog's own making before it. The assignment then replaces the held interest, so interests do
// not pile up in the window.
void SimpleMonitoringWindow::showEvent(QShowEvent *event)
{
    m_interest = Tav::SyncInterest({Tav::AbstractSyncManager::Monitoring}, m_syncManager);
    QDialog::showEvent(event);
}

void SimpleMonitoringWindow::hideEvent(QHideEvent *event)
{
    // The empty interest takes the place of the one from showEvent; without this line a closed but
    // still existing window would go on holding it.
    m_interest = Tav::SyncInterest();
    QDialog::hideEvent(event);
}

// One string serves two places: the heading is rich text and needs the name escaped, while the
// window title is plain text and takes it raw. Without a device the name part is empty.
void SimpleMonitoringWindow::updateTitle()
{
    Ost::Device *device = m_syncManager->device();
    const QString title = tr("Monitoring: %1").arg(device ? device->name() : QString());
    // The name comes from the device.
    m_heading->setText(QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped()));
    setWindowTitle(title);
}

void SimpleMonitoringWindow::updateDiagnostic()
{
    const QStringList problems = Tav::devicePresetLibraryProblems(m_syncManager->device());
    if (problems.isEmpty()) {
        m_diagnostic->setText(tr("Device self diagnostic reports no errors"));
    } else {
        QString html = QStringLiteral("<ul>");
        for (const QString &p : problems)
            html += QStringLiteral("<li>") + p + QStringLiteral("</li>");
        m_diagnostic->setText(html + QStringLiteral("</ul>"));
    }
    // Set on both paths, so that the alert mark goes away again once the list of problems is
    // empty.
    OstGui::setBoolFlagProperty(m_diagnostic, "isAlert", !problems.isEmpty());
}

// Grows the report in stages and shows what it has as soon as a stage cannot go on: model, then
// firmware, then the component list. A missing expert or device leaves the model name empty.
void SimpleMonitoringWindow::updateDspReport()
{
    Ost::Device *device = m_syncManager->device();
    const Ost::DeviceData data = device ? device->deviceData() : Ost::DeviceData();
    const QString model = m_expert && device ? m_expert->displayName(device, false) : QString();
    QString html = tr("<strong>Device Model</strong>: %1<br/>").arg(model.toHtmlEscaped());
    // This return also covers the null device, whose place is taken by a default DeviceData. The
    // code below dereferences device unchecked, so it relies on such a default being invalid.
    if (!data.isValid()) {
        showDspReport(html);
        return;
    }
    const bool consistent = data.firmwareConsistent();
    html += tr("<strong>Firmware</strong>: %1<br/>")
                .arg(consistent ? data.firmwareVersion().toDisplayString() : tr("inconsistent"));
    const int claimed = data.componentCount();
    const Ost::DdeList blocks = device->deviceDataExtensions();
    if (claimed == 0) {
        showDspReport(html);
        return;
    }
    // Three counts have to agree before the list is built, because the loop uses one index for
    // both the components and the extension blocks. With 4 claimed, 4 entries and 3 blocks, the
    // second test fires and reports 4 claimed, 3 found.
    if (data.entryCount() != claimed) {
        html += tr("<p>Mismatch of component count: %1 claimed, %2 found</p>")
                    .arg(claimed)
                    .arg(data.entryCount());
    } else if (blocks.size() != claimed) {
        html += tr("<p>Mismatch of component count (2): %1 claimed, %2 found</p>")
                    .arg(claimed)
                    .arg(blocks.size());
    } else {
        html += tr("<h3>%1 DSPs:</h3>").arg(data.entryCount()) + QStringLiteral("<ol>");
        for (int i = 0; i < data.entryCount(); ++i) {
            const Ost::DeviceData component = data.component(i);
            html += QStringLiteral("<li>") + Ost::formatModelKey(component.vendorId(),
                                                                 qint32(component.deviceTypeId()),
                                                                 blocks.modelIdAt(i));
            const QString name = blocks.nameAt(i);
            if (!name.isEmpty())
                html += QStringLiteral(" (") + name.toHtmlEscaped() + QStringLiteral(")");
            // With consistent firmware the line above the list already gives the version; the
            // components name their own when they differ.
            if (!consistent)
                html += QStringLiteral(", FW: ") + component.firmwareVersion().toDisplayString();
            html += QStringLiteral("</li>");
        }
        html += QStringLiteral("</ol>");
    }
    showDspReport(html);
}

void SimpleMonitoringWindow::showDspReport(const QString &html)
{
    // Kept apart because QTextBrowser's toHtml returns Qt's own rendering of the document, not the
    // string it was given.
    m_dspReportHtml = html;
    m_dspReport->setHtml(html);
}

// Being offline outranks the link state: without a device, or with one that is offline, the
// manager's state is not looked at.
void SimpleMonitoringWindow::updateLinkState()
{
    Ost::Device *device = m_syncManager->device();
    GlobalStyleParams *style = GlobalStyleParams::instance();
    // The colour comes in as a pointer to a getter, so it is read after the null check on the
    // style. The text is set even when there is no style instance.
    auto show = [this, style](QColor (GlobalStyleParams::*colour)() const, const QString &text) {
        if (style)
            m_linkStateLed->setSteadyBrush((style->*colour)());
        m_linkStateDisplay->setText(text);
    };
    if (!device || !device->isOnline()) {
        show(&GlobalStyleParams::meterBackground, tr("Offline"));
        return;
    }
    switch (m_syncManager->linkState()) {
    case Tav::AbstractSyncManager::InSync:
        show(&GlobalStyleParams::linkIndicatorInSync, tr("Connected"));
        break;
    case Tav::AbstractSyncManager::Syncing:
        show(&GlobalStyleParams::linkIndicatorSyncing, tr("Communicating..."));
        break;
    case Tav::AbstractSyncManager::OutOfSync:
        show(&GlobalStyleParams::linkIndicatorOutOfSync, tr("Communication Problems"));
        break;
    // Shares its colour with OutOfSync, so the text alone tells the two apart.
    case Tav::AbstractSyncManager::Unreadable:
        show(&GlobalStyleParams::linkIndicatorOutOfSync, tr("State Unreadable"));
        break;
    }
}
