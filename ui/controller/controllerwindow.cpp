/*
 * The constructor builds the toolbar and all tab pages once; after that signals keep the window up
 * to date. A change of the base preset decides anew which tabs are enabled, and a tab change or a
 * page's new layout lets the window grow. Each page sits in a scroll area that reports the page's
 * full size, from which the first showing sizes and places the window; until then growing is
 * switched off. Showing takes an interest in the sync manager's data and hiding gives it up.
 */
#include "ui/controller/controllerwindow.h"

#include "ui/controller/pccusconconnector.h"
#include "ui/controller/pcglassoverlay.h"
#include "ui/controller/tabinput.h"
#include "ui/controller/tabmain.h"
#include "ui/controller/taboutput.h"
#include "ui/controller/toolbar.h"

#include "core/device/devices/device.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "logic/cuscon/manager.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "ui/kit/guihelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace KyrCon {

namespace {

QString windowTr(const char *text)
{
    return QCoreApplication::translate("KyrCon::ControllerWindow", text);
}

// Holds one tab page. On a screen lower or narrower than the page, the page scrolls instead of the window
// growing past the screen; where there is room, the page's own size hint sizes the window. A page whose
// layout changes tells the window, which grows again where the screen has room for it.
class PageScrollArea : public QScrollArea
{
public:
    PageScrollArea(QWidget *page, std::function<void()> relaidOut, QWidget *parent)
        : QScrollArea(parent), m_relaidOut(std::move(relaidOut))
    {
        setObjectName(QStringLiteral("pageScrollArea"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // This also makes the scroll area the page's owner and its event filter, which
        // eventFilter() below depends on.
        setWidget(page);
    }
    // QScrollArea's own hint is capped at a size derived from the font, which would open the
    // window too small for a large page.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(frame, frame);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The request arrives before the layout has been redone, so the callback waits for the
        // next turn of the event loop, when the page's minimum size is up to date. With this
        // object as context, the call is dropped if the area is deleted first.
        if (watched == widget() && event->type() == QEvent::LayoutRequest && m_relaidOut)
            QTimer::singleShot(0, this, m_relaidOut);
        return QScrollArea::eventFilter(watched, event);
    }

private:
    std::function<void()> m_relaidOut;
};

} // namespace

ControllerWindow::ControllerWindow(const Ost::DeviceConfigRepo *repository, Ost::Device *device,
                                   Tav::SyncManagerAmp *syncManager, QAction *userPresetAction,
                                   Tav::Cus::Manager *cusManager, bool developerMode, QWidget *parent)
    : AbstractControllerWindow(parent), m_tabs(new QTabWidget(this)), m_device(device),
      m_cusManager(cusManager), m_syncManager(syncManager),
      m_preset(syncManager->preset())
{
    qDebug().noquote() << "Opening Controller for" << device->name() << "("
                       << Ost::DeviceModelKey::describeDevice(device) << ")...";
    // The watcher comes first because the connector, the toolbar and the pages are handed it or
    // the connector.
    m_watcher = new Tav::Cus::DeviceWatcher(cusManager, device, this);
    m_cusConConnector = new PcCusConConnector(m_watcher, m_preset, this);
    m_toolbar = new Toolbar(syncManager, repository, m_watcher, userPresetAction, developerMode, this);
    auto *mainTab = new TabMain(syncManager, m_cusConConnector, developerMode, this);
    m_overlay = new PcGlassOverlay(device, syncManager, this);
    setWindowTitle(windowTr("%1 Controller").arg(Tav::Qem::deviceDisplayName(device, nullptr, true)));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    const int margin = OstGui::dpiScaled(3);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_tabs);
    setCentralWidget(central);

    const auto addPage = [this](QWidget *page, const QString &title) {
        m_tabs->addTab(new PageScrollArea(
                           page, [this] { growForCurrentPage(); }, m_tabs),
                       title);
    };
    // The order fixes the tab indices that updateTabStates() counts on: 0 is the main tab, 1 to 4
    // the inputs, 5 to 10 the outputs.
    addPage(mainTab, windowTr("Main"));
    for (int i = 0; i < 4; ++i)
        addPage(new TabInput(m_watcher, m_cusConConnector, syncManager, i, this),
                windowTr("In %1").arg(i + 1));
    for (int i = 0; i < 6; ++i)
        addPage(new TabOutput(m_preset, m_watcher, m_cusConConnector, syncManager, i, this),
                windowTr("Out %1").arg(i + 1));

    connect(m_tabs, &QTabWidget::currentChanged, this, &ControllerWindow::growForCurrentPage);
    connect(m_preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
        if (!address.isEmpty() && address.at(address.size() - 1).tag == QLatin1String("base-preset"))
            updateTabStates();
    });
    // The connection above reports only later changes, so the first state is set here.
    updateTabStates();
}

ControllerWindow::~ControllerWindow() = default;

// With two inputs in the preset, tabs 1 and 2 are enabled and 3 and 4 disabled. Output j belongs
// to tab j + 5; an output without an "active" value counts as inactive.
void ControllerWindow::updateTabStates()
{
    const int inputs = m_preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("input"));
    for (int k = 1; k <= 4; ++k)
        m_tabs->setTabEnabled(k, k <= inputs);
    for (int j = 0; j < 6; ++j) {
        const Ost::TIAddr active{"device", "output", j, "active"};
        m_tabs->setTabEnabled(j + 5, m_preset->contains(active) && m_preset->value(active).toBool());
    }
}

void ControllerWindow::closeEvent(QCloseEvent *event)
{
    AbstractControllerWindow::closeEvent(event);
    Q_EMIT windowClosed();
}

void ControllerWindow::growForCurrentPage()
{
    // As large as the shown page needs, as far as the screen has room; a smaller page leaves the size alone.
    auto *area = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    const QScreen *screen = this->screen();
    if (!m_placed || !isVisible() || !area || !area->widget() || !screen)
        return;
    // The difference may be negative in one direction, and raising it to zero keeps that side as
    // it is. A page that needs 900 x 600 in a viewport of 800 x 700 misses 100 x -100, so the
    // window gets 100 wider and no lower.
    const QSize missing = area->widget()->minimumSizeHint() - area->viewport()->size();
    const QSize wanted =
        (size() + missing.expandedTo(QSize(0, 0)))
            .boundedTo(screen->availableGeometry().size() - OstGui::windowFrameAllowance(this));
    // The screen limit can make the wanted size smaller than the present one in one direction;
    // expandedTo() keeps the window from shrinking there.
    if (wanted.width() > width() || wanted.height() > height())
        resize(size().expandedTo(wanted));
}

void ControllerWindow::showEvent(QShowEvent *event)
{
    // The first time: the pages' own size, within the screen's free area.
    if (!m_placed && !event->spontaneous()) {
        // Set before the resize, and only once, so that later showings keep the size and place the
        // user gave the window.
        m_placed = true;
        if (const QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            const QSize frame = OstGui::windowFrameAllowance(this);
            resize(sizeHint().expandedTo(minimumSizeHint()).boundedTo(area.size() - frame));
            // pos() and move() include the window frame while size() does not, so the frame is
            // added to get the rectangle that must fit.
            move(OstGui::keptWithin(QRect(pos(), size() + frame), area).topLeft());
        }
    }
    // The manager reads by itself only the custom-controller lists of devices past the firmware gate; the
    // controllers of another device (such as a demo amplifier's) show once its window asks for them.
    if (m_cusManager && !m_cusManager->follows(m_device))
        m_cusManager->requestCusConList(m_device);
    using S = Tav::AbstractSyncManager;
    // The new interest is complete before it replaces the one held, so a further show event
    // without a hide between leaves no gap.
    Tav::SyncInterest wanted(QSet<int>{S::Preset, S::Monitoring}, m_syncManager);
    m_interest = std::move(wanted);
    AbstractControllerWindow::showEvent(event);
}

void ControllerWindow::hideEvent(QHideEvent *event)
{
    // An empty interest takes the place of the held one; showEvent() makes a new one.
    m_interest = Tav::SyncInterest();
    AbstractControllerWindow::hideEvent(event);
}

} // namespace KyrCon
