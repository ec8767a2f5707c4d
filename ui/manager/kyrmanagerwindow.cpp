/*
 * Sets up the main window's frame and reacts to messages that reach the running application. The
 * constructor builds logo and subtitle, applies the style and connects the application object's
 * two signals. Text messages pass through handleApplicationMessage(), which raises the window or
 * forwards a path to openFile(); the file-open signal reaches openFile() directly.
 */
#include "ui/manager/kyrmanagerwindow.h"

#include "app/appstyle.h"
#include "app/guihelpers.h"
#include "app/ostapplication.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

KyrManagerWindow::KyrManagerWindow(Tav::DCRUniversal &repository, const Tav::VendorTable *vendors,
                                   int flashSizeMbit, const QHostAddress &interfaceAddress, QWidget *parent)
    : QMainWindow(parent), m_repository(repository), m_vendors(vendors), m_flashSizeMbit(flashSizeMbit),
      m_interfaceAddress(interfaceAddress)
{
    setObjectName(QStringLiteral("KyrManagerWindow"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *logo = new QLabel(central);
    logo->setObjectName(QStringLiteral("logo1"));
    logo->setPixmap(QPixmap(QStringLiteral("://logo")));
    logo->setMaximumHeight(100);
    logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A dynamic property that style sheet selectors can match. It is set before the sheet is
    // applied, since Qt does not restyle a widget by itself when such a property changes later.
    logo->setProperty("isLogo", true);
    auto *subtitle =
        new QLabel(QStringLiteral("<h1>%1</h1>").arg(QCoreApplication::applicationName()), central);
    subtitle->setObjectName(QStringLiteral("subtitle1"));
    subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(logo);
    layout->addWidget(subtitle);
    // Takes up the spare height, keeping logo and subtitle at the top.
    layout->addStretch(1);
    setCentralWidget(central);
    // The first call creates the status bar, so it is there from the start although the result is
    // not used.
    statusBar();

    // The width is fixed while the height may grow from its minimum.
    setFixedWidth(OstGui::dpiScaled(700));
    setMinimumHeight(OstGui::dpiScaled(400));

    setStyleSheet(OstGui::loadStyleSheet(this));
    setWindowTitle(managerTitle());

    // With another application class the cast gives null, and the window works without these
    // messages.
    if (auto *app = qobject_cast<OstApplication *>(QCoreApplication::instance())) {
        connect(app, &OstApplication::receivedMessage, this, &KyrManagerWindow::handleApplicationMessage);
        connect(app, &OstApplication::fileOpenRequested, this, &KyrManagerWindow::openFile);
    }
}

KyrManagerWindow::~KyrManagerWindow() = default;

QString KyrManagerWindow::managerTitle()
{
    return tr("%1 Manager").arg(QCoreApplication::applicationName());
}

void KyrManagerWindow::handleApplicationMessage(const QByteArray &message)
{
    qDebug() << "Received application message:" << message;
    // Compares prefixes only, so text after the word does not matter.
    if (message.startsWith("raise")) {
        OstGui::showAndActivate(this);
    } else if (message.startsWith("open:")) {
        // Drops the five characters of the prefix: "open:/a/b" yields "/a/b", and a bare "open:"
        // yields an empty path.
        openFile(QString::fromUtf8(message.mid(5)));
    } else {
        qWarning() << "Message is not understood. Ignoring.";
    }
}

void KyrManagerWindow::openFile(const QString &path)
{
    // Opening project files comes with the project management; until then the request is only logged.
    qDebug().noquote() << "Open file requested (not available yet):" << path;
}
