/*
 * Turns the sync manager's signals into one of three pictures: pane off, progress running, or a
 * problem with a button. A change of the link state rebuilds text, button and visibility; a
 * started preset sync raises the pane with an empty bar, which later progress reports fill. A
 * click puts the takeover question to the manager afresh, so the action follows the manager's
 * state at that moment and not the caption.
 */
#include "ui/controller/pcglassoverlay.h"

#include "core/device/devices/device.h"
#include "logic/devices/syncmanageramp.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString overlayTr(const char *text)
{
    return QCoreApplication::translate("PcGlassOverlay", text);
}

} // namespace

PcGlassOverlay::PcGlassOverlay(Ost::Device *device, Tav::SyncManagerAmp *syncManager, QWidget *parent)
    : GlassOverlay(parent), m_device(device), m_syncManager(syncManager), m_label(new QLabel(this)),
      m_progress(new QProgressBar(this)), m_button(new QPushButton(overlayTr("Synchronize"), this))
{
    m_progress->setRange(0, 100);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch();

    // At least 100: a fixed 100 cuts "Take Over Connection" under the bold style of important buttons.
    m_button->setMinimumWidth(OstGui::dpiScaled(100));
    m_button->setIcon(GlobalStyleParams::instance()->icon(QStringLiteral("exchange32"), 0));
    m_button->setProperty("important", true);

    QFont font = m_label->font();
    font.setPixelSize(OstGui::dpiScaled(30));
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);

    connect(syncManager, &Tav::AbstractSyncManager::linkStateChanged, this, &PcGlassOverlay::updateFromLinkState);
    // Progress comes as a fraction of 1 and is rounded to whole percent: 0.456 gives 46.
    connect(syncManager, &Tav::AbstractSyncManager::syncProgressed, this,
            [this](double progress) { m_progress->setValue(int(std::round(progress * 100))); });
    // The bar may still hold the last run's value, so it goes back to 0 before the pane shows.
    connect(syncManager, &Tav::AbstractSyncManager::presetSyncStarted, this, [this] {
        m_progress->setValue(0);
        setActive(true);
    });
    connect(m_button, &QPushButton::clicked, this, &PcGlassOverlay::onButtonClicked);
    connect(device, &Ost::Device::onlineStateChanged, this,
            [this] { m_button->setEnabled(m_device->isOnline()); });
}

PcGlassOverlay::~PcGlassOverlay() = default;

void PcGlassOverlay::updateFromLinkState()
{
    const QString name = m_device->name();
    const bool online = m_device->isOnline();
    // Undoes what the Syncing case does to the two widgets: the bar goes and the button returns.
    const auto problem = [this](const QString &text, const QString &button) {
        setActive(true);
        m_progress->hide();
        m_button->show();
        m_button->setText(button);
        m_label->setText(text);
    };
    switch (m_syncManager->linkState()) {
    case Tav::AbstractSyncManager::InSync:
        setActive(false);
        break;
    // The pane's active state is left alone here: presetSyncStarted or an earlier problem is what
    // raises it.
    case Tav::AbstractSyncManager::Syncing:
        m_progress->show();
        m_button->hide();
        m_label->setText(overlayTr("Synchronizing..."));
        break;
    // Offline is tested first, so that a device out of reach is not described as engaged by
    // another control unit.
    case Tav::AbstractSyncManager::OutOfSync:
        if (!online)
            problem(overlayTr("No connection to \"%1\"").arg(name), overlayTr("Synchronize"));
        else if (m_syncManager->canTakeOver())
            problem(overlayTr("\"%1\" is engaged by another control unit").arg(name),
                    overlayTr("Take Over Connection"));
        else
            problem(overlayTr("Lost synchronization with \"%1\"").arg(name), overlayTr("Synchronize"));
        break;
    case Tav::AbstractSyncManager::Unreadable:
        if (!online)
            problem(overlayTr("No connection to \"%1\"").arg(name), overlayTr("Synchronize"));
        else
            problem(overlayTr("The device state of \"%1\" could not be read").arg(name), overlayTr("Retry"));
        break;
    }
}

void PcGlassOverlay::onButtonClicked()
{
    // Serves all three captions. Synchronize and Retry both end in the resync, unless a takeover
    // has become possible since the caption was set.
    if (m_syncManager->canTakeOver())
        m_syncManager->takeOverConnection();
    else
        m_syncManager->resyncCategories(false);
}
