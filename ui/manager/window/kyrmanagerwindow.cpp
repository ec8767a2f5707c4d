/*
 * Builds the manager's main window and ties together the services behind it. Devices travel from
 * the device manager through the overview model and a filter into the table, while the preset
 * manager feeds the designer summary. The constructor opens the application-state database first,
 * then creates the services, the form and the menus, and fills the labels last; later steps use
 * what earlier ones made. A marker file written before the database is opened and removed at the
 * end of the constructor tells the next start whether this one got through. Moving the old state
 * into a rescue folder is the way back from an unreadable database. The destructor takes the parts
 * down in an explicit order.
 */
#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/devices/device.h"
#include "logic/cuscon/manager.h"
#include "logic/demo/demodevicecontroller.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/writefailure.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/simulation/scenariomakers.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "ui/controller/abstractcontrollerwindow.h"
#include "ui/controller/zoconwindowfactory.h"
#include "ui/designer/devtools.h"
#include "ui/designer/presetmanager.h"
#include "ui/kit/appstyle.h"
#include "ui/kit/boundedtext.h"
#include "ui/kit/fixedrelativecolumnsizetableview.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/logfileview.h"
#include "ui/kit/partiallysortableheaderview.h"
#include "ui/kit/quitguard.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/softwareupdatenotificationdialog.h"
#include "ui/kit/startoptions.h"
#include "ui/kit/systemupdatechecker.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/table/devicemanagertableview.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/kyrdeviceoverviewdelegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The project-database file version this software reads, shown in the about box.
constexpr int dddFileVersion = 8;

// Without a global style the result is an empty icon, so callers need no test of their own.
QIcon themedIcon(const QString &name, int kind)
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    return style ? style->icon(name, kind) : QIcon();
}

// The form puts one logo in each of its two stacks, hence the object name as a parameter. The
// label belongs to the parent.
QLabel *makeLogo(const QString &objectName, QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(objectName);
    logo->setPixmap(QPixmap(QStringLiteral("://logo")));
    logo->setMaximumHeight(100);
    logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    logo->setProperty("isLogo", true);
    return logo;
}

QLabel *makeSubtitle(const QString &objectName, QWidget *parent)
{
    auto *subtitle = new QLabel(QStringLiteral("<h1>System</h1>"), parent);
    subtitle->setObjectName(objectName);
    subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return subtitle;
}

} // namespace

// The window's form, built in code in the tree order of the layout.
struct KyrManagerWindowForm
{
    // These are plain pointers to widgets owned by their Qt parents, so destroying the struct
    // deletes no widget.
    QWidget *centralwidget = nullptr;
    QStackedWidget *leftStack = nullptr;
    QWidget *developerBox = nullptr;
    QWidget *userPlaceholder = nullptr;
    QTextBrowser *developerSummary = nullptr;
    QPushButton *openDeveloperButton = nullptr;
    QStackedWidget *rightStack = nullptr;
    QWidget *placeholder = nullptr;
    QWidget *kyrSystemBox = nullptr;
    QLabel *kyrSystemDescLabel = nullptr;
    QPushButton *kyrSystemButton = nullptr;
    QTabWidget *tableTabs = nullptr;
    QWidget *devicesTab = nullptr;
    DeviceManagerTableView *deviceTableView = nullptr;
    QWidget *cusConTab = nullptr;
    FixedRelativeColumnSizeTableView *cusconTableView = nullptr;
    QPushButton *cusConCreateButton = nullptr;

    void setupUi(QMainWindow *window);
};

// Has to run before any member is used. The stack and tab pages are created without a parent and
// get one when they are added to their container.
void KyrManagerWindowForm::setupUi(QMainWindow *window)
{
    // A name set earlier by the caller is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("KyrManagerWindow"));
    window->setAcceptDrops(true);
    window->setWindowTitle(QStringLiteral("Kyr Manager"));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto *gridLayout = new QGridLayout(centralwidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(3, 3, 3, 3);

    leftStack = new QStackedWidget(centralwidget);
    leftStack->setObjectName(QStringLiteral("leftStack"));
    leftStack->setFixedHeight(OstGui::dpiScaled(120));
    developerBox = new QWidget();
    developerBox->setObjectName(QStringLiteral("developerBox"));
    auto *horizontalLayout3 = new QHBoxLayout(developerBox);
    horizontalLayout3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout3->setContentsMargins(0, 0, 0, 0);
    auto *userLevelGroup =
        new QGroupBox(QCoreApplication::translate("KyrManagerWindow", "Designer Project"), developerBox);
    userLevelGroup->setObjectName(QStringLiteral("userLevelGroup"));
    auto *verticalLayout5 = new QVBoxLayout(userLevelGroup);
    verticalLayout5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout5->setSpacing(6);
    verticalLayout5->setContentsMargins(9, 9, 9, 9);
    developerSummary = new QTextBrowser(userLevelGroup);
    developerSummary->setObjectName(QStringLiteral("developerSummary"));
    verticalLayout5->addWidget(developerSummary);
    openDeveloperButton = new QPushButton(
        QCoreApplication::translate("KyrManagerWindow", "Open System Designer"), userLevelGroup);
    openDeveloperButton->setObjectName(QStringLiteral("openDeveloperButton"));
    openDeveloperButton->setProperty("vid4_style", QStringLiteral("text"));
    verticalLayout5->addWidget(openDeveloperButton);
    horizontalLayout3->addWidget(userLevelGroup);
    leftStack->addWidget(developerBox);

    userPlaceholder = new QWidget();
    userPlaceholder->setObjectName(QStringLiteral("userPlaceholder"));
    auto *gridLayout3 = new QGridLayout(userPlaceholder);
    gridLayout3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout3->addWidget(makeLogo(QStringLiteral("logo1"), userPlaceholder), 0, 0);
    gridLayout3->addWidget(makeSubtitle(QStringLiteral("subtitle1"), userPlaceholder), 1, 0);
    leftStack->addWidget(userPlaceholder);
    gridLayout->addWidget(leftStack, 0, 0);

    rightStack = new QStackedWidget(centralwidget);
    rightStack->setObjectName(QStringLiteral("rightStack"));
    rightStack->setFixedHeight(OstGui::dpiScaled(120));
    rightStack->setLineWidth(0);
    placeholder = new QWidget();
    placeholder->setObjectName(QStringLiteral("placeholder"));
    auto *gridLayout2 = new QGridLayout(placeholder);
    gridLayout2->setObjectName(QStringLiteral("gridLayout_2"));
    // The expanding spacer in column 0 pushes the logo and the subtitle to the right edge.
    gridLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    gridLayout2->addWidget(makeLogo(QStringLiteral("logo2"), placeholder), 0, 1);
    gridLayout2->addWidget(makeSubtitle(QStringLiteral("subtitle2"), placeholder), 1, 1);
    rightStack->addWidget(placeholder);

    kyrSystemBox = new QWidget();
    kyrSystemBox->setObjectName(QStringLiteral("kyrSystemBox"));
    auto *verticalLayout3 = new QVBoxLayout(kyrSystemBox);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout3->setContentsMargins(0, 0, 0, 0);
    auto *scenarioGroup =
        new QGroupBox(QCoreApplication::translate("KyrManagerWindow", "Scenario"), kyrSystemBox);
    scenarioGroup->setObjectName(QStringLiteral("kyrSystemBox_2"));
    auto *verticalLayout4 = new QVBoxLayout(scenarioGroup);
    verticalLayout4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout4->setSpacing(6);
    verticalLayout4->setContentsMargins(9, 9, 9, 9);
    kyrSystemDescLabel =
        new QLabel(QCoreApplication::translate("KyrManagerWindow",
                                               "<h3>TBD</h3>\n\nSummary of the scenario edited in Qem"),
                   scenarioGroup);
    kyrSystemDescLabel->setObjectName(QStringLiteral("kyrSystemDescLabel"));
    kyrSystemDescLabel->setFrameShape(QFrame::Box);
    kyrSystemDescLabel->setAlignment(Qt::AlignCenter);
    kyrSystemDescLabel->setWordWrap(true);
    verticalLayout4->addWidget(kyrSystemDescLabel);
    kyrSystemButton =
        new QPushButton(QCoreApplication::translate("KyrManagerWindow", "Open Qem"), scenarioGroup);
    kyrSystemButton->setObjectName(QStringLiteral("kyrSystemButton"));
    kyrSystemButton->setProperty("vid4_style", QStringLiteral("accent"));
    verticalLayout4->addWidget(kyrSystemButton);
    verticalLayout3->addWidget(scenarioGroup);
    rightStack->addWidget(kyrSystemBox);
    gridLayout->addWidget(rightStack, 0, 1);

    tableTabs = new QTabWidget(centralwidget);
    tableTabs->setObjectName(QStringLiteral("tableTabs"));
    tableTabs->setProperty("tab_style", QStringLiteral("narrow"));
    devicesTab = new QWidget();
    devicesTab->setObjectName(QStringLiteral("devicesTab"));
    auto *verticalLayout = new QVBoxLayout(devicesTab);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(4, 4, 4, 4);
    deviceTableView = new DeviceManagerTableView(devicesTab);
    deviceTableView->setObjectName(QStringLiteral("deviceTableView"));
    deviceTableView->setFocusPolicy(Qt::NoFocus);
    deviceTableView->setAcceptDrops(true);
    deviceTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                     QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The table accepts drops but starts no drag of its own.
    deviceTableView->setDragDropMode(QAbstractItemView::DropOnly);
    deviceTableView->setDefaultDropAction(Qt::CopyAction);
    deviceTableView->setSelectionMode(QAbstractItemView::NoSelection);
    deviceTableView->setSortingEnabled(true);
    deviceTableView->setProperty("hasHeader", true);
    deviceTableView->verticalHeader()->setVisible(false);
    verticalLayout->addWidget(deviceTableView);
    tableTabs->addTab(devicesTab, QCoreApplication::translate("KyrManagerWindow", "Devices"));

    cusConTab = new QWidget();
    cusConTab->setObjectName(QStringLiteral("cusConTab"));
    auto *verticalLayout2 = new QVBoxLayout(cusConTab);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(4, 4, 4, 4);
    cusconTableView = new FixedRelativeColumnSizeTableView(cusConTab);
    cusconTableView->setObjectName(QStringLiteral("cusconTableView"));
    cusconTableView->setFocusPolicy(Qt::NoFocus);
    cusconTableView->setSelectionMode(QAbstractItemView::NoSelection);
    cusconTableView->setProperty("hasHeader", true);
    cusconTableView->setProperty("joinWithBelow", true);
    cusconTableView->verticalHeader()->setVisible(false);
    verticalLayout2->addWidget(cusconTableView);
    cusConCreateButton = new QPushButton(
        QCoreApplication::translate("KyrManagerWindow", "Create Custom Controller..."), cusConTab);
    cusConCreateButton->setObjectName(QStringLiteral("cusConCreateButton"));
    cusConCreateButton->setProperty("joinWithAbove", true);
    verticalLayout2->addWidget(cusConCreateButton);
    tableTabs->addTab(cusConTab, QCoreApplication::translate("KyrManagerWindow", "Custom Controllers"));
    // The tabs span both columns below the two stacks, and the equal stretches that follow give
    // each stack half of the width.
    gridLayout->addWidget(tableTabs, 2, 0, 1, 2);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);

    window->setCentralWidget(centralwidget);
    auto *statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);
    auto *menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    window->setMenuBar(menubar);

    // Both stacks start on their logo page: index 0 is the placeholder on the right, index 1 the
    // userPlaceholder on the left. updateCentralBoxes() later switches them to the working pages.
    rightStack->setCurrentIndex(0);
    leftStack->setCurrentIndex(1);
    tableTabs->setCurrentIndex(0);
}

KyrManagerWindow::DeviceSortFilterModel::DeviceSortFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void KyrManagerWindow::DeviceSortFilterModel::setShowAll(bool showAll)
{
    m_showAll = showAll;
    // Makes the proxy ask filterAcceptsRow() again for the rows it has; without it the table would
    // keep its old selection of rows after a toggle.
    invalidateFilter();
}

bool KyrManagerWindow::DeviceSortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_showAll)
        return true;
    // A source model of another type, or a row without a device, hides the row instead of failing.
    // With m_showAll set neither is looked at.
    auto *devices = qobject_cast<Tav::AbstractDeviceOverviewModel *>(sourceModel());
    const Ost::Device *device = devices ? devices->deviceAt(sourceRow) : nullptr;
    return device && device->isOnline();
}

KyrManagerWindow::KyrManagerWindow(Tav::DCRUniversal &repository, const Tav::VendorTable *vendors,
                                   int flashSizeMbit, const QHostAddress &interfaceAddress, QWidget *parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<KyrManagerWindowForm>()), m_deviceColumnFractions{0.26, 0.16, 0.14, 0.20,
                                                                              0.09, 0.09, 0.06},
      m_repository(repository), m_vendors(vendors), m_flashSizeMbit(flashSizeMbit)
{
    // Comes first because the preset manager below needs the database, and because this step may
    // throw StartupStopped. The exception then leaves the constructor, so ~KyrManagerWindow() does
    // not run and the startup marker stays on disk.
    m_database = openAppStateDatabase();

    const OstGui::StartOptions &options = OstGui::startOptions();
    // The creation order follows the constructor arguments: the overview model takes the device
    // manager, the scenario configuration and the firmware repository, and the firmware helper and
    // the devtools take the model. Moving one of these up would hand over a pointer that is not
    // set yet.
    m_presetManager = new PresetManager(&repository, m_database, vendors, flashSizeMbit, this);
    m_deviceManager = new Tav::DeviceManager(&repository, interfaceAddress, this);
    m_firmwareRepository = new Tav::FirmwareRepositoryUniversal(
        QStringLiteral(":/vendor/firmware"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("presetlib")), this);
    m_scenarioConfiguration = new Tav::ScenarioConfiguration(
        &repository, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
        QCoreApplication::applicationDirPath(), this);
    Tav::setScenarioMakers(*m_scenarioConfiguration);
    m_deviceModel =
        new DeviceOverviewModel(m_deviceManager, m_scenarioConfiguration, m_firmwareRepository, this);
    m_deviceFilter = new DeviceSortFilterModel(this);
    // Rows of the table are rows of this filter, not of the overview model, and need mapToSource()
    // before they are used with deviceAt().
    m_deviceFilter->setSourceModel(m_deviceModel);
    m_demoController =
        new Tav::DemoDeviceController(&repository, m_deviceManager, options.demoFolderDevices, this);
    m_firmwareHelper =
        new FirmwareUpdateUIHelper(m_firmwareRepository, m_deviceManager, m_deviceModel, true, this);
    m_devTools = new DevTools(m_deviceManager->slipDataExchanger(), m_presetManager, m_deviceModel, this);
    m_updateChecker = new SystemUpdateChecker(QCoreApplication::applicationVersion(), QString(), this);
    m_logView = new LogFileView(this);
    m_updateNotification = new SoftwareUpdateNotificationDialog(this);
    m_statusLabel = new QLabel(this);
    m_cusManager = new Tav::Cus::Manager(m_deviceManager, &repository, this);
    m_deviceTypeExpert = std::make_shared<Tav::Qem::DeviceTypeExpert>(m_scenarioConfiguration->speakerLibrary());
    m_conWindowFactory =
        new ZoConWindowFactory(&repository, m_cusManager, m_deviceManager, options.developerMode, this);

    // The expert and the window factory are created after the model and so reach it through
    // setters instead of its constructor.
    m_deviceModel->setDeviceTypeExpert(m_deviceTypeExpert);
    m_deviceModel->setConWindowFactory(m_conWindowFactory);
    // The current type is passed once by hand, since the connection below only reports later
    // changes.
    m_deviceModel->setProjectDeviceType(m_presetManager->deviceTypeId());
    connect(m_presetManager, &PresetManager::deviceTypeChanged, m_deviceModel,
            &DeviceOverviewModel::setProjectDeviceType);

    QFont font = QApplication::font();
    // pixelSize() is -1 for a font that was set in points, so -1 as the old size in the log is no
    // error.
    const int oldPixelSize = font.pixelSize();
    font.setPixelSize(OstGui::dpiScaled(12));
    QApplication::setFont(font);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        qDebug() << "UI layout dimensions:"
                 << "font size (px):" << oldPixelSize << font.pixelSize()
                 << ", logical dpi:" << screen->logicalDotsPerInchX() << screen->logicalDotsPerInchY()
                 << ", physical dpi:" << screen->physicalDotsPerInchX() << screen->physicalDotsPerInchY()
                 << ", scale factor:" << OstGui::dpiScaledF(1);
    }

    m_ui->setupUi(this);
    m_ui->leftStack->setFixedHeight(OstGui::dpiScaled(120));
    m_ui->rightStack->setFixedHeight(OstGui::dpiScaled(120));

    // The sheet is loaded once and also given to the factory for the controller windows.
    // refreshApplicationStyle() has to keep the same pair in step.
    const QString sheet = OstGui::loadStyleSheet(this);
    setStyleSheet(sheet);
    m_conWindowFactory->setWindowStyleSheet(sheet);
    setWindowTitle(managerTitle());

    m_deviceManager->initIpPolling();
    connect(m_ui->openDeveloperButton, &QPushButton::clicked, this, &KyrManagerWindow::showDesigner);

    // With the width fixed and only a minimum for the height, the user can resize the window
    // vertically alone. The column fractions below are therefore applied to a known width.
    setFixedWidth(OstGui::dpiScaled(700));
    setMinimumHeight(OstGui::dpiScaled(400));
    // removeTab() takes the page out of the tabs without deleting it, so cusconTableView stays
    // valid for its use further down.
    m_ui->tableTabs->removeTab(m_ui->tableTabs->indexOf(m_ui->cusConTab));

    DeviceManagerTableView *table = m_ui->deviceTableView;
    // The seven fractions add up to 1: 0.26 + 0.16 + 0.14 + 0.20 + 0.09 + 0.09 + 0.06. A change to
    // one has to be made up for in the others if the columns are to fill the same width.
    table->setRelativeColumnSizes(m_deviceColumnFractions);
    table->setProperty("hasHeader", true);
    table->setModel(m_deviceFilter);
    table->verticalHeader()->setVisible(false);
    auto *header = new PartiallySortableHeaderView({0, 1, 2}, table);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The table deletes its former header here and passes its sorting setting on to the new one,
    // so setSortingEnabled(true) from the form still holds.
    table->setHorizontalHeader(header);
    // The fractions suit a wide window; in a narrow one "Controller" and "Menu" keep their whole titles.
    table->setHeaderTextsKeptWhole(true);
    new KyrDeviceOverviewDelegate(m_ui->cusconTableView);
    new KyrDeviceOverviewDelegate(table);

    connectDeviceActions();
    // The per-device windows and the uploads; the count follows the devices.
    connectWindowRequests();
    connect(m_deviceModel, &DeviceOverviewModel::deviceOnlineStateChanged, this,
            &KyrManagerWindow::updateDeviceCountLabel);

    // The summary shows the number of presets, so it follows the signals that can change the row
    // count. A mere edit of a preset does not alter that number and is not connected.
    if (QAbstractItemModel *presets = m_presetManager->presetListModel()) {
        connect(presets, &QAbstractItemModel::rowsRemoved, this, &KyrManagerWindow::updateDesignerSummary);
        connect(presets, &QAbstractItemModel::rowsInserted, this, &KyrManagerWindow::updateDesignerSummary);
        connect(presets, &QAbstractItemModel::modelReset, this, &KyrManagerWindow::updateDesignerSummary);
    }
    connect(m_presetManager, &PresetManager::deviceTypeChanged, this,
            &KyrManagerWindow::updateDesignerSummary);
    // The model name is the only project setting in the summary, so changes to other columns are
    // passed over.
    if (m_database && m_database->projectSettings()) {
        connect(m_database->projectSettings(), &Ost::SqlSingeltonTable::somethingChanged, this,
                [this](const QString &column) {
                    if (column == QLatin1String("model_name"))
                        updateDesignerSummary();
                });
    }

    m_ui->openDeveloperButton->setIcon(themedIcon(QStringLiteral("box32"), 0));
    statusBar()->addWidget(m_statusLabel);

    // The menus have to exist before updateCentralBoxes(), which dereferences m_devicesMenu and
    // the two firmware actions created there.
    createMenus();
    updateDesignerSummary();
    updateCentralBoxes();
    updateDeviceCountLabel();

    // Startup has succeeded once this point is reached. If a crash or an exception comes earlier,
    // STARTUPdev stays behind and the next start offers the rescue. New startup steps that can
    // fail therefore belong above these lines.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QFile::remove(QDir(appData).filePath(QStringLiteral("STARTUPdev")));
    QFile::remove(QDir(appData).filePath(QStringLiteral("STARTUPsce")));

    // The device manager is the receiver, so the connection ends by itself when the destructor
    // deletes it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_deviceManager,
            &Tav::DeviceManager::stopConnectionPulses);
}

// Left to Qt, the child objects would be deleted by the base class, after the members of this
// class are gone. Deleting them here by hand fixes the order; each one leaves its parent's child
// list as it goes, so nothing is deleted twice. Children not named here, such as the filter and
// the log view, are still left to the base class.
KyrManagerWindow::~KyrManagerWindow()
{
    // No request of the table may reach a window that is half gone.
    disconnect(m_deviceModel, nullptr, this, nullptr);
    // The preset manager lives on for a while and is still connected to updateDesignerSummary(),
    // which returns early once m_ui is null.
    m_ui.reset();
    m_deviceTypeExpert.reset();
    // The per-device windows, the custom-control manager and the device manager keep raw device pointers, the
    // factory and the demo controller own demo devices, and the Designer's windows use the database: they go
    // in that order, and the database last.
    m_monitoringWindows.clear();
    m_userPresetWindows.clear();
    m_controllerWindows.clear();
    delete m_cusManager;
    m_cusManager = nullptr;
    delete m_firmwareHelper;
    m_firmwareHelper = nullptr;
    delete m_deviceModel;
    // updateDeviceCountLabel() tests this pointer, so a late call after the deletion does nothing.
    m_deviceModel = nullptr;
    delete m_deviceManager;
    m_deviceManager = nullptr;
    delete m_conWindowFactory;
    m_conWindowFactory = nullptr;
    delete m_demoController;
    m_demoController = nullptr;
    // Deleting a null pointer does nothing, so no test is needed for a Designer window that was
    // never opened.
    delete m_designerWindow;
    delete m_devTools;
    m_devTools = nullptr;
    delete m_presetManager;
    m_presetManager = nullptr;
    m_database.reset();
}

QString KyrManagerWindow::managerTitle()
{
    return tr("%1 Manager").arg(QCoreApplication::applicationName());
}

// Opens the project database and sorts a nonzero fileState() into three cases. A new file that
// could not be set up, and an upgrade stopped by a recognised write failure, each bring a message
// and the database is returned as it is. Anything else counts as unreadable: the state is moved
// aside and a new database is opened. The two milder cases must be tested first, or a full disk
// would end in a reset. Throws StartupStopped when the old state cannot be moved.
std::unique_ptr<Tav::DbManager> KyrManagerWindow::openAppStateDatabase()
{
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // The check has to come before writeStartupMarker(), which creates this very file; the other
    // way round each start would look like one after a failure.
    if (QFile::exists(appData.filePath(QStringLiteral("STARTUPdev"))))
        offerStartupRescue(this);
    writeStartupMarker(QStringLiteral("dev"));

    std::unique_ptr<Tav::DbManager> database = Tav::DbManager::openWorkingProject(&m_repository, m_vendors);
    // A valid setup error decides the case even if there is an upgrade error as well, because this
    // branch returns first.
    if (database->fileState() != 0 && database->setupError().isValid()) {
        // A fresh file that could not be written (a full disk) holds nothing to rescue: the program goes on
        // and the next start sets it up again.
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this,
            tr("%1 Application State Not Written").arg(QCoreApplication::applicationName()),
            Tav::writeFailureText(tr("The application state"), database->databaseName(),
                                  database->setupError()) +
                QLatin1Char(' ') + tr("What is changed now may not be kept."),
            QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return database;
    }
    const QSqlError upgrade = database->upgradeError();
    // An upgrade error whose cause is Other is not caught here and goes on to the reset below.
    if (database->fileState() != 0 && upgrade.isValid() &&
        Tav::writeFailureCause(upgrade, database->databaseName()) != Tav::WriteFailureCause::Other) {
        // A full disk is no damaged file: it stays as it is, nothing is moved aside, and the next start
        // upgrades it again.
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this,
            tr("%1 Application State Not Upgraded").arg(QCoreApplication::applicationName()),
            Tav::writeFailureText(tr("The application state, in the layout of this version,"),
                                  database->databaseName(), upgrade) +
                QLatin1Char(' ') +
                tr("It is kept as it was, and the next start tries again. What is changed now may not be "
                   "kept."),
            QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return database;
    }
    if (database->fileState() != 0) {
        qDebug() << "Project DB couldn't be read...";
        // Lets go of the database before its folder is renamed; on Windows a file that is still
        // open can block the move.
        database.reset();
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this,
            tr("%1 Application State Unreadable").arg(QCoreApplication::applicationName()),
            tr("The current application state cannot be read by this version. It is now reset. A rescue "
               "point "
               "is created that may allow restoring the old state with the proper application version."),
            QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        // A failed move has already been reported to the user by createRescuePoint(), so the
        // exception needs no message of its own.
        if (!resetApplicationState(this))
            throw StartupStopped{1};
        // By now the project folder has been moved away and the project settings removed, so this
        // second open no longer meets the old state.
        database = Tav::DbManager::openWorkingProject(&m_repository, m_vendors);
    }
    return database;
}

// Only the existence of the file counts, so it is left empty; the tag "dev" gives STARTUPdev. The
// folder is created first because open() makes no missing directories. If the file cannot be
// written, startup goes on, and a failure this time is not noticed at the next start.
void KyrManagerWindow::writeStartupMarker(const QString &tag)
{
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QDir().mkpath(appData.path());
    QFile marker(appData.filePath(QStringLiteral("STARTUP") + tag));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
}

// Returns normally after a retry or a successful reset, and throws StartupStopped if the reset was
// chosen but the state could not be moved. Escape counts as a retry, since that is the only button
// with the reject role.
void KyrManagerWindow::offerStartupRescue(QWidget *parent)
{
    const QString name = QCoreApplication::applicationName();
    QMessageBox box(
        QMessageBox::Critical, tr("%1 Startup Problem").arg(name),
        tr("It seems that %1 couldn't complete startup the last time. To solve this problem, it may "
           "be necessary to reset the application state. In this case, a rescue point is created "
           "which can help in restoring your work later.")
            .arg(name),
        QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *reset = box.addButton(tr("Reset Application State"), QMessageBox::AcceptRole);
    box.addButton(tr("Retry Starting without Reset"), QMessageBox::RejectRole);
    box.setDefaultButton(reset);
    OstGui::userDialogs().exec(&box);
    // resetApplicationState() runs only if the first test holds, so choosing a retry moves
    // nothing.
    if (box.clickedButton() == reset && !resetApplicationState(parent))
        throw StartupStopped{1};
}

bool KyrManagerWindow::resetApplicationState(QWidget *parent)
{
    // The move comes before the settings are removed, so a failure leaves folder and settings both
    // as they were. In the other order the old project would stay in place with its settings gone.
    if (!createRescuePoint(parent, Tav::DbManager::defaultProjectDir(), QStringLiteral("sd")))
        return false;
    OstGui::removeSettings({QStringLiteral("projectFnam"), QStringLiteral("isProjectDirty")});
    return true;
}

// Moves the path into the rescue folder under a name made of the tag and the current time. A path
// that does not exist counts as success, since there is nothing to keep. On false the user has
// been told and the source is still in place, so callers must not go on to open a new state there.
bool KyrManagerWindow::createRescuePoint(QWidget *parent, const QString &path, const QString &tag)
{
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    const QString rescueDir = appData.filePath(QStringLiteral("rescue"));
    QDateTime time = QDateTime::currentDateTime();
    auto targetAt = [&](const QDateTime &t) {
        // Underscores separate the time parts because Windows allows no colon in a file name.
        return QDir(rescueDir).filePath(
            QStringLiteral("%1-%2").arg(tag, t.toString(QStringLiteral("yyyy-MM-ddTHH_mm_ss"))));
    };
    // Worked out before the folder is created, so that the failure message can name the intended
    // place even when mkpath() fails.
    QString target = targetAt(time);
    bool moved = false;
    if (!QDir().mkpath(rescueDir)) {
        qCritical() << "Failed to create AppData sub dir";
    } else {
        // Names carry seconds only; the Designer's rescue list reads them in exactly that form.
        while (QFileInfo::exists(target)) {
            // A second rescue within the same second moves its name forward: if the name ending in
            // T10_05_07 is taken, T10_05_08 is tried, and so on until one is free. An earlier
            // rescue point is never the target of the rename.
            time = time.addSecs(1);
            target = targetAt(time);
        }
        qDebug() << "Moving" << QFileInfo(path).fileName() << "to" << target;
        moved = !QFileInfo::exists(path) || QDir().rename(path, target);
    }
    if (moved)
        return true;
    // Reached both when the rescue folder could not be created and when the rename failed; the log
    // tells the first case apart.
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, parent, tr("%1 Rescue Point Failed").arg(QCoreApplication::applicationName()),
        tr("The application state could not be moved to \"%1\". The program stops and leaves it in place.")
            .arg(QDir::toNativeSeparators(target)),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    return false;
}

// Uses the firmware helper, the device filter, the demo controller, the window factory, the log
// view and the devtools as signal receivers or in lambdas, so they all have to exist by now.
void KyrManagerWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(tr("&File"));
    file->addAction(tr("Create Demo Device from %1...").arg(QStringLiteral("DDD")), this,
                    &KyrManagerWindow::createDemoDeviceFromDdd);
    file->addSeparator();
    // The way a close of the window takes: its question while other windows show, the wait for a flash.
    QAction *quit = file->addAction(tr("Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence::Quit);
    // On macOS this role moves the entry into the application menu.
    quit->setMenuRole(QAction::QuitRole);

    m_devicesMenu = bar->addMenu(tr("&Devices"));
    // Kept as members because updateCentralBoxes() shows and hides them later.
    m_updateFirmwareAction = m_devicesMenu->addAction(themedIcon(QStringLiteral("wrench32"), 1),
                                                      tr("Update Firmware on Multiple Devices..."));
    m_uploadFirmwareAction = m_devicesMenu->addAction(themedIcon(QStringLiteral("wrench32"), 1),
                                                      tr("Upload Custom Firmware on Multiple Devices..."));
    connect(m_updateFirmwareAction, &QAction::triggered, m_firmwareHelper,
            &FirmwareUpdateUIHelper::updateFirmwareOnMultipleDevices);
    connect(m_uploadFirmwareAction, &QAction::triggered, m_firmwareHelper,
            &FirmwareUpdateUIHelper::uploadCustomFirmwareOnMultipleDevices);

    QMenu *view = bar->addMenu(tr("&View"));
    QAction *showOffline = view->addAction(tr("Show Offline Devices"));
    showOffline->setObjectName(QStringLiteral("showOfflineDevicesAction"));
    showOffline->setCheckable(true);
    // Set before the connection is made, so this first check mark does not reach the filter. The
    // initial value of m_showAll in the filter has to agree with it.
    showOffline->setChecked(true);
    connect(showOffline, &QAction::toggled, m_deviceFilter, &DeviceSortFilterModel::setShowAll);
    if (OstGui::hasLiveStyleDir()) {
        view->addSeparator();
        view->addAction(tr("Refresh Application Style (INCOMPLETE)"), this,
                        &KyrManagerWindow::refreshApplicationStyle);
    }

    const bool developer = OstGui::startOptions().developerMode;
    QMenu *help = bar->addMenu(tr("&Help"));
    QAction *demo = help->addAction(tr("Demo Devices"));
    demo->setObjectName(QStringLiteral("demoDevicesAction"));
    demo->setCheckable(true);
    // Connected before setChecked(), in contrast to the offline action above: a start with
    // demoFolderDevices thereby brings the demo devices online through this signal. With the
    // option off the action is already unchecked and no signal is sent.
    connect(demo, &QAction::toggled, m_demoController, &Tav::DemoDeviceController::setDemoDevicesOnline);
    // Demo devices come up at start only when the demo folder was asked for.
    demo->setChecked(OstGui::startOptions().demoFolderDevices);
    if (m_conWindowFactory->developerMode()) {
        help->addAction(tr("Show Virtual Device Manager"), this,
                        [this] { m_conWindowFactory->showMockDeviceManager(); });
    }
    help->addSeparator();
    help->addAction(
        tr("About %1 %2...").arg(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
        this, &KyrManagerWindow::showAbout);
    help->addSeparator();
    QMenu *support = help->addMenu(tr("Technical Support"));
    support->addAction(tr("View application log"), this, &KyrManagerWindow::showLog);
    support->addAction(themedIcon(QStringLiteral("bag32"), 1), tr("Export application logs..."), m_logView,
                       &LogFileView::exportLogs);

    // Developer tools work on the raw serial line: only for developers.
    if (developer) {
        m_developerMenu = bar->addMenu(tr("&Developer"));
        QAction *devTools = m_developerMenu->addAction(tr("Show devtools"), this,
                                                       [this] { OstGui::showAndActivate(m_devTools); });
        // The shortcut belongs to the action, so F12 opens the devtools only in developer mode,
        // although the devtools object is always created.
        devTools->setShortcut(QKeySequence(Qt::Key_F12));
    }
}

// Switches both stacks from the logo pages to the working pages and settles which device actions
// can be seen. Needs the form and the menus.
void KyrManagerWindow::updateCentralBoxes()
{
    m_ui->leftStack->setCurrentWidget(m_ui->developerBox);
    m_ui->rightStack->setCurrentWidget(m_ui->kyrSystemBox);
    m_ui->leftStack->setVisible(true);
    m_ui->rightStack->setVisible(true);
    m_ui->openDeveloperButton->setEnabled(true);
    // A firmware update needs an entry in the repository; the upload of a custom file does not and
    // stays visible.
    m_updateFirmwareAction->setVisible(!m_firmwareRepository->isEmpty());
    m_uploadFirmwareAction->setVisible(true);
    bool anyVisible = false;
    for (const QAction *action : m_devicesMenu->actions())
        anyVisible = anyVisible || action->isVisible();
    // The title in the menu bar belongs to menuAction(), so hiding the menu has to go through it.
    // One visible action is enough to keep the menu: with the update hidden and the upload shown
    // it stays.
    m_devicesMenu->menuAction()->setVisible(anyVisible);
}

// Called from several signals as well as from the constructor, and it reads everything anew each
// time. During destruction m_ui is already null and the call has no effect.
void KyrManagerWindow::updateDesignerSummary()
{
    if (!m_ui)
        return;
    const int deviceType = m_presetManager->deviceTypeId();
    // A device type of 0 stands for no open project.
    if (deviceType != 0) {
        const QString model = m_database && m_database->projectSettings()
                                  ? m_database->projectSettings()->modelName()
                                  : QString();
        // The name is cut to length first and escaped afterwards; the other way round, the cut
        // could split an entity such as &lt;. The second arg() applies to the translated part
        // alone, so a "%1" within the model name is not replaced by the device type.
        m_ui->developerSummary->setHtml(
            QStringLiteral("<h3>%1</h3>").arg(OstGui::boundedText(model).toHtmlEscaped()) +
            tr("%n Preset(s), based on: %1", nullptr, m_presetManager->presetCount())
                .arg(Tav::deviceTypeName(deviceType).toHtmlEscaped()));
    } else {
        // Plain text, so the application name needs no escaping here.
        m_ui->developerSummary->setPlainText(
            tr("No %1 Designer project is opened so far.").arg(QCoreApplication::applicationName()));
    }
}

// Counts in the overview model and not in the filter, so offline devices are included even while
// the table hides them. With 5 rows, 3 of them online, the label gives 5 devices and 3 online.
void KyrManagerWindow::updateDeviceCountLabel()
{
    if (!m_deviceModel)
        return;
    const int rows = m_deviceModel->rowCount();
    int online = 0;
    for (int row = 0; row < rows; ++row) {
        const Ost::Device *device = m_deviceModel->deviceAt(row);
        if (device && device->isOnline())
            ++online;
    }
    m_statusLabel->setText(tr("%n device(s) (%1 online)", nullptr, rows).arg(online));
}

void KyrManagerWindow::showAbout()
{
    QFile page(QStringLiteral(":/about.html"));
    page.open(QIODevice::ReadOnly);
    // Each arg() call fills the lowest-numbered marker left in the page: first the application
    // version, then the file version. The last three go in with a single call, so that a percent
    // sign in one of them is not taken as a marker for the next.
    const QString text = QString::fromUtf8(page.readAll())
                             .arg(QCoreApplication::applicationVersion())
                             .arg(dddFileVersion)
                             .arg(QString::fromLatin1(qVersion()), QCoreApplication::organizationName(),
                                  QCoreApplication::applicationName());
    OstGui::userDialogs().messageBox(
        QMessageBox::Information, this,
        tr("About %1 %2").arg(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
        text, QMessageBox::Ok, QMessageBox::NoButton, Qt::RichText);
}

void KyrManagerWindow::showLog()
{
    qDebug() << "Showing log...";
    // Refreshed before it is shown, because the view is created at startup and reused.
    m_logView->refresh();
    OstGui::showAndActivate(m_logView);
}

// Loads the sheet again and applies it in three places: this window, the factory for controller
// windows still to come, and the controller windows that exist already. Setting the sheet is
// followed by a repolish of the whole widget tree in each case.
void KyrManagerWindow::refreshApplicationStyle()
{
    const QString sheet = OstGui::loadStyleSheet(this);
    setStyleSheet(sheet);
    OstGui::repolishRecursively(this);
    m_conWindowFactory->setWindowStyleSheet(sheet);
    // qAsConst() keeps the loop from detaching a shared Qt container, which would copy it.
    for (const std::shared_ptr<AbstractControllerWindow> &window : qAsConst(m_controllerWindows)) {
        if (!window)
            continue;
        window->setStyleSheet(sheet);
        OstGui::repolishRecursively(window.get());
    }
}

// Decides whether closing needs a question. Only visible windows count: the Designer, the
// controller windows, the user preset windows and the monitoring windows. The log view and the
// devtools do not hold up a close.
bool KyrManagerWindow::hasOpenSubWindows() const
{
    if (m_designerWindow && m_designerWindow->isVisible())
        return true;
    for (const std::shared_ptr<AbstractControllerWindow> &window : m_controllerWindows) {
        if (window && window->isVisible())
            return true;
    }
    // A QPointer turns null when its widget is deleted, so entries of windows already gone are
    // passed over.
    for (const QPointer<QWidget> &window : m_userPresetWindows) {
        if (window && window->isVisible())
            return true;
    }
    for (const QPointer<QWidget> &window : m_monitoringWindows) {
        if (window && window->isVisible())
            return true;
    }
    return false;
}

// Quit in the File menu comes through here as well. With no other window open it asks nothing;
// otherwise the software closes only after the user confirms.
void KyrManagerWindow::closeEvent(QCloseEvent *event)
{
    // A flash in progress holds the quit until it has finished.
    if (!hasOpenSubWindows()) {
        OstGui::QuitGuard::quitWhenUnguarded();
        event->accept();
        return;
    }
    const QString org = QCoreApplication::organizationName();
    const QString name = QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Question, tr("Close %1 %2?").arg(org, name),
                    tr("Close %1 software? Any controlled devices stay in operation.").arg(name),
                    QMessageBox::NoButton, this);
    QPushButton *closeButton = box.addButton(tr("Close Software"), QMessageBox::AcceptRole);
    closeButton->setProperty("vid4_style", QStringLiteral("accent"));
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Enter therefore closes the software, while Cancel and Escape lead to the ignore() below and
    // the window stays open.
    box.setDefaultButton(closeButton);
    OstGui::userDialogs().exec(&box);
    if (box.clickedButton() == closeButton) {
        OstGui::QuitGuard::quitWhenUnguarded();
        event->accept();
    } else {
        event->ignore();
    }
}

// Handles two commands by prefix: "raise" brings the window to the front, and "open:" passes the
// rest of the message on as a file name. Anything else is logged and dropped.
void KyrManagerWindow::handleApplicationMessage(const QByteArray &message)
{
    qDebug() << "Received application message:" << message;
    if (message.startsWith("raise")) {
        OstGui::showAndActivate(this);
    } else if (message.startsWith("open:")) {
        // The 5 is the length of "open:", so "open:/tmp/a" gives "/tmp/a". The bytes are read as
        // UTF-8, which the sender has to use for names beyond ASCII.
        openFile(QString::fromUtf8(message.mid(5)));
    } else {
        qWarning() << "Message is not understood. Ignoring.";
    }
}
