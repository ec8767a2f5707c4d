/*
 * Lets the user pick devices from a filtered table, starts a firmware upload on the picked ones
 * and reports the outcome. Both dialogs share one base that builds the form, guards closing and
 * counts results; the derived ones supply the filter, the file and the texts. A filter lists
 * candidates until startBatch() switches it to the devices of the batch. The end of the batch is
 * noticed either by the handler of fwUpdateFinished or, when nothing is busy after the start, by
 * the derived start slot. The current page of the button stack tells whether the report is already
 * showing.
 */
#include "ui/manager/firmware/batchfwdialogs.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/firmwareuploader.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/rowwisehovertableview.h"
#include "ui/kit/tabledelegates.h"
#include "ui/manager/firmware/devicefirmwareoverviewmodel.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/firmware/uploadquitnote.h"
#include "ui/manager/table/deviceoverviewmodel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Reads the device from column 0 of the row, so the index may point at any column, in the source
// model or in a filter on it. The result is null when that cell holds no such pointer; the filter
// then hides the row and startBatch() skips it.
Ost::DirectlyConnectedDevice *batchDevice(const QModelIndex &index)
{
    return index.siblingAtColumn(0)
        .data(DeviceFirmwareOverviewModel::FwDeviceRole)
        .value<Ost::DirectlyConnectedDevice *>();
}

// Unlike batchDevice() this reads the very cell it is given, so the caller picks the column. A
// cell without a version gives four times -1, and negative parts are what isCandidate() of the
// update dialog takes as "no version".
Ost::FirmwareVersionNumber batchVersion(const QModelIndex &index)
{
    const QVariant v = index.data(DeviceFirmwareOverviewModel::FwVersionRole);
    return v.canConvert<Ost::FirmwareVersionNumber>() ? v.value<Ost::FirmwareVersionNumber>()
                                                      : Ost::FirmwareVersionNumber(-1, -1, -1, -1);
}

// The button is created without a parent. Qt assigns one once the layout belongs to a widget,
// which for the row of select buttons happens at the later addLayout().
QPushButton *batchButton(const char *name, QLayout *layout)
{
    auto *button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(button);
    return button;
}

} // namespace

// The source is also kept under its own type, because the filters call updateStatus() and
// latestFirmwareVersion(), which sourceModel() does not offer. Sorting compares FwSortRole instead
// of the displayed text.
BatchFwFilterBase::BatchFwFilterBase(DeviceFirmwareOverviewModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_overview(source)
{
    setSourceModel(source);
    setSortRole(DeviceFirmwareOverviewModel::FwSortRole);
}

// The mode is no part of the source data, so the filter has to be told to test its rows again.
void BatchFwFilterBase::setMode(Mode mode)
{
    m_mode = mode;
    invalidateFilter();
}

// The device test comes first in both modes, so isCandidate() may rely on the row having a device.
bool BatchFwFilterBase::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (!batchDevice(m_overview->index(sourceRow, 0)))
        return false;
    // A row belongs to the batch as soon as its status has left NotStarted, so finished and failed
    // devices stay listed for the report.
    if (m_mode == InBatch)
        return m_overview->updateStatus(sourceRow) != DeviceFirmwareOverviewModel::NotStarted;
    return isCandidate(sourceRow);
}

// Builds everything that does not depend on the kind of batch. The table has no model yet: the
// filter's isCandidate() differs by dialog, so the derived constructor must call setFilter()
// before it touches m_filter or the table's selection model.
BatchFwDialogBase::BatchFwDialogBase(DeviceOverviewModel *overview,
                                     Tav::FirmwareRepositoryUniversal *repository, bool offerUpdates,
                                     QWidget *parent)
    : QDialog(parent), m_model(new DeviceFirmwareOverviewModel(overview, repository, offerUpdates, this)),
      m_repository(repository)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The fixed width below replaces the 598, and the minimum height replaces the 361 where the
    // scaled value is larger.
    resize(598, 361);
    setFixedWidth(OstGui::dpiScaled(670));
    setMinimumHeight(OstGui::dpiScaled(370));
    auto *layout = new QVBoxLayout(this);

    m_introStack = new QStackedWidget;
    m_introStack->setObjectName(QStringLiteral("introStack"));
    auto *introPage = new QWidget;
    introPage->setObjectName(QStringLiteral("introPage"));
    auto *introLayout = new QVBoxLayout(introPage);
    introLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_introLabel = new QLabel;
    m_introLabel->setWordWrap(true);
    introLayout->addWidget(m_introLabel);
    auto *selectRow = new QHBoxLayout;
    selectRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_selectAllButton = batchButton("selectAllButton", selectRow);
    m_unselectAllButton = batchButton("unselectAllButton", selectRow);
    m_unselectAllButton->setText(tr("Unselect All"));
    selectRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    introLayout->addLayout(selectRow);
    auto *reportPage = new QWidget;
    reportPage->setObjectName(QStringLiteral("reportPage"));
    auto *reportLayout = new QHBoxLayout(reportPage);
    reportLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    m_errorIcon = new QLabel;
    m_errorIcon->setObjectName(QStringLiteral("errorIcon"));
    // The icon may deliver a pixmap smaller than the requested 90 by 90, so the label takes its
    // size from the pixmap and not from the constant.
    const QPixmap icon = style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(90, 90);
    m_errorIcon->setPixmap(icon);
    m_errorIcon->setFixedSize(icon.size());
    m_errorIcon->hide();
    // A first text that does not last: the progress text of the start slots or showReport()
    // replaces it.
    m_reportLabel = new QLabel(tr("Update worked nicely everywhere..."));
    m_reportLabel->setObjectName(QStringLiteral("reportLabel"));
    m_reportLabel->setWordWrap(true);
    reportLayout->addWidget(m_errorIcon);
    reportLayout->addWidget(m_reportLabel);
    // The order of adding fixes the page numbers used later: 0 is the introduction, 1 the report.
    m_introStack->addWidget(introPage);
    m_introStack->addWidget(reportPage);
    layout->addWidget(m_introStack);

    m_devicesTable = new RowWiseHoverTableView;
    m_devicesTable->setObjectName(QStringLiteral("devicesTable"));
    m_devicesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_devicesTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_devicesTable->verticalHeader()->hide();
    m_devicesTable->setProperty("hasHeader", true);
    layout->addWidget(m_devicesTable);

    m_buttonStack = new QStackedWidget;
    m_buttonStack->setObjectName(QStringLiteral("buttonStack"));
    auto *initPage = new QWidget;
    initPage->setObjectName(QStringLiteral("initButtonPage"));
    auto *initLayout = new QHBoxLayout(initPage);
    initLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_nDevicesLabel = new QLabel;
    m_nDevicesLabel->setObjectName(QStringLiteral("nDevicesLabel"));
    initLayout->addWidget(m_nDevicesLabel);
    initLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okayButton = batchButton("okayButton", initLayout);
    m_cancelButton = batchButton("cancelButton", initLayout);
    m_cancelButton->setText(tr("Cancel"));
    auto *closePage = new QWidget;
    closePage->setObjectName(QStringLiteral("closeButtonPage"));
    auto *closeLayout = new QHBoxLayout(closePage);
    closeLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    closeLayout->setContentsMargins(0, 0, 0, 0);
    m_closeButton = batchButton("closeButton", closeLayout);
    m_closeButton->setText(tr("Close"));
    // Here 0 is the page with the start and cancel buttons and 1 the page with the close button.
    // The start slots also read page 0 as "no report shown yet".
    m_buttonStack->addWidget(initPage);
    m_buttonStack->addWidget(closePage);
    m_quitNote = new UploadQuitNote(tr("The program ends once the updates have finished."));
    layout->addWidget(m_quitNote);
    layout->addWidget(m_buttonStack);

    connect(m_unselectAllButton, &QPushButton::clicked, m_devicesTable, &QAbstractItemView::clearSelection);
    connect(m_cancelButton, &QPushButton::clicked, this, &BatchFwDialogBase::reject);
    // Close passes through closeEvent() and Cancel through reject(); both refuse while an upload
    // runs.
    connect(m_closeButton, &QPushButton::clicked, this, &BatchFwDialogBase::close);
    // Connected before any start, so that an upload that ends within its own start still counts.
    connect(m_model, &DeviceFirmwareOverviewModel::fwUpdateFinished, this, [this] {
        // One device's end is not the batch's end. While startBatch() is still looping, m_starting
        // mutes this handler: if the first of three uploads ended at once, nothing would be
        // running and the report would come before the other two had started.
        if (!m_starting && !m_model->isUpdateRunning()) {
            m_quitNote->release();
            showReport();
        }
    });
}

BatchFwDialogBase::~BatchFwDialogBase() = default;

// Needs the table built by the constructor. The order inside matters too, since setModel() gives
// the view its header sections and a new selection model, which the lines after it use.
void BatchFwDialogBase::setFilter(BatchFwFilterBase *filter)
{
    m_filter = filter;
    m_devicesTable->setModel(filter);
    m_devicesTable->setSortingEnabled(true);
    QHeaderView *header = m_devicesTable->horizontalHeader();
    // This call covers all columns, so the exception for column 0 must follow it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    m_devicesTable->setItemDelegate(new OstGui::RowWiseHoverDelegateDecorator(
        new OstGui::ReadOnlyDelegate(m_devicesTable), m_devicesTable));
    // Column 4 shows the upload progress; a delegate set for a column takes precedence over the
    // one set for the whole table.
    m_devicesTable->setItemDelegateForColumn(
        4, new OstGui::RowWiseHoverDelegateDecorator(new OstGui::ProgressBarDelegate(m_devicesTable),
                                                     m_devicesTable));
    // Connected after setModel(), because the selection model to listen to is created there.
    connect(m_devicesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BatchFwDialogBase::updateSelectionState);
    // An upload that starts or ends changes no selection, so the buttons also follow changes of
    // the listed data.
    connect(filter, &QAbstractItemModel::dataChanged, this, &BatchFwDialogBase::updateSelectionState);
}

// Derives the label and both buttons afresh from the selection and the running state, so it may be
// called at any time. With two rows selected and nothing running the label counts 2 and both
// buttons work; during the batch the label is hidden and both are disabled.
void BatchFwDialogBase::updateSelectionState()
{
    // Before setFilter() the view has no selection model, which counts as nothing selected.
    const int n =
        m_devicesTable->selectionModel() ? m_devicesTable->selectionModel()->selectedRows().size() : 0;
    const bool running = m_model->isUpdateRunning();
    m_nDevicesLabel->setText(tr("%n device(s) selected", nullptr, n));
    m_nDevicesLabel->setVisible(!running);
    m_okayButton->setEnabled(n >= 1 && !running);
    m_cancelButton->setEnabled(!running);
}

// Escape and the Cancel button arrive here; returning without the base call leaves the dialog
// open.
void BatchFwDialogBase::reject()
{
    if (m_model->isUpdateRunning())
        return;
    QDialog::reject();
}

// Ignoring the event is what tells Qt to keep the window open.
void BatchFwDialogBase::closeEvent(QCloseEvent *event)
{
    if (m_model->isUpdateRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Collects the selected devices, starts them one by one and then turns the dialog to its progress
// view. The result counts the devices handed to startUpdate(), whether or not their upload
// succeeds. It needs the selection model, so setFilter() must have run.
int BatchFwDialogBase::startBatch(const QString &path)
{
    // The table re-sorts while the uploads start: take the devices first.
    QList<QPointer<Ost::DirectlyConnectedDevice>> devices;
    for (const QModelIndex &row : m_devicesTable->selectionModel()->selectedRows())
        if (Ost::DirectlyConnectedDevice *device = batchDevice(row))
            devices << device;
    // Holds back the report until every device has been handed over; the caller checks afterwards
    // whether anything is still running.
    m_starting = true;
    int started = 0;
    // The guarded pointers turn null when a device is deleted while earlier ones start, and such a
    // device is skipped.
    for (const QPointer<Ost::DirectlyConnectedDevice> &device : qAsConst(devices)) {
        if (!device)
            continue;
        // With an empty path the file is looked up for each device, so one batch can send
        // different files to different models. A given path goes to all of them.
        const QString file =
            path.isEmpty() && m_repository ? m_repository->firmwareFilePath(device->deviceData()) : path;
        m_model->startUpdate(device, file);
        ++started;
    }
    m_starting = false;
    // Until the last upload has ended, a quit waits: a device may not survive an upload broken off.
    if (m_model->isUpdateRunning())
        m_quitNote->hold();
    // The selection goes before the filter changes, so no row of the batch view appears as chosen.
    m_devicesTable->clearSelection();
    m_filter->setMode(BatchFwFilterBase::InBatch);
    m_introStack->setCurrentIndex(1);
    // The running state has changed since the selection was cleared, so the buttons are set once
    // more.
    updateSelectionState();
    return started;
}

// Reads the outcome from the filtered rows, which after startBatch() are those of the batch. It
// also moves the buttons to the close page, and nothing in these dialogs moves them back, so a
// dialog runs one batch.
void BatchFwDialogBase::showReport()
{
    m_introStack->setCurrentIndex(1);
    m_buttonStack->setCurrentIndex(1);
    int succeeded = 0, failed = 0;
    for (int r = 0; r < m_filter->rowCount(); ++r) {
        const int status = m_filter->index(r, 0).data(DeviceFirmwareOverviewModel::FwStatusRole).toInt();
        // Each comparison adds 0 or 1; a row in another status enters neither count.
        succeeded += status == DeviceFirmwareOverviewModel::Succeeded;
        failed += status == DeviceFirmwareOverviewModel::Failed;
    }
    // One failure is enough for the error line. With 2 failed and 3 succeeded it reads "Update
    // failed on 2 of 5 devices", and the rows below show which.
    if (failed > 0) {
        m_errorIcon->show();
        m_reportLabel->setText(
            tr("<b>Update failed on %1 of %2 devices:</b>").arg(failed).arg(succeeded + failed));
    } else {
        m_reportLabel->setText(successText(succeeded));
    }
    updateSelectionState();
}

// Decides what is listed, not what is preselected: a device that already runs the latest firmware
// can still be listed and chosen by hand.
bool BatchFwUpdateDialog::FwFilterModel::isCandidate(int sourceRow) const
{
    const QModelIndex first = overview()->index(sourceRow, 0);
    if (!first.data(DeviceOverviewModel::FirmwareUpdateVisibleRole).toBool())
        return false;
    // One negative part is enough to mean that no firmware is known for the device, so there would
    // be nothing to send.
    const Ost::FirmwareVersionNumber latest = overview()->latestFirmwareVersion(sourceRow);
    return latest.major >= 0 && latest.minor >= 0 && latest.patch >= 0 && latest.build >= 0;
}

BatchFwUpdateDialog::BatchFwUpdateDialog(DeviceOverviewModel *overview,
                                         Tav::FirmwareRepositoryUniversal *repository, QWidget *parent)
    : BatchFwDialogBase(overview, repository, true, parent)
{
    setWindowTitle(tr("Update Firmware on Multiple Devices..."));
    m_introLabel->setObjectName(QStringLiteral("label"));
    m_introLabel->setText(tr(
        "<p>Before starting the update, please make sure that ...</p>\n<ul>\n<li>... your computer is "
        "attached to a reliable power supply.</li>\n<li>... your computer is connected to the devices via a "
        "reliable (wired)\n\tnetwork.</li>\n</ul>\n<p>Select devices to be updated to the latest firmware "
        "version:</p>"));
    m_selectAllButton->setText(tr("Select All Updates"));
    m_okayButton->setText(tr("Update Selected Devices"));
    // Must precede selectAllUpdates(), which works on the filter's rows and the table's selection
    // model.
    setFilter(new FwFilterModel(m_model, this));
    connect(m_selectAllButton, &QPushButton::clicked, this, &BatchFwUpdateDialog::selectAllUpdates);
    connect(m_okayButton, &QPushButton::clicked, this, &BatchFwUpdateDialog::startUpdates);
    selectAllUpdates();
    // If no row was selected above, no selection change was signalled, and the label and buttons
    // would still lack their state.
    updateSelectionState();
}

void BatchFwUpdateDialog::selectAllUpdates()
{
    QItemSelection selection;
    for (int r = 0; r < m_filter->rowCount(); ++r) {
        if (batchVersion(m_filter->index(r, 3)) > batchVersion(m_filter->index(r, 2)))
            selection.select(m_filter->index(r, 0), m_filter->index(r, m_filter->columnCount() - 1));
    }
    // Applied in one step, and it replaces what was selected before; when no row qualifies, the
    // table ends up with no selection.
    m_devicesTable->selectionModel()->select(selection,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The empty path makes startBatch() ask the repository for each device's file.
void BatchFwUpdateDialog::startUpdates()
{
    const int n = startBatch(QString());
    // Once the report is showing, its text must not be overwritten by the progress text.
    if (m_buttonStack->currentIndex() == 0)
        m_reportLabel->setText(
            tr("Updating firmware on %n device(s). This may take a few minutes...", nullptr, n));
    // Reached when nothing was started or every upload ended within its own start. The handler of
    // fwUpdateFinished was muted then, so the report has to come from here.
    if (!m_model->isUpdateRunning())
        showReport();
}

QString BatchFwUpdateDialog::successText(int succeeded) const
{
    return tr("Successfully updated firmware on %n device(s):", nullptr, succeeded);
}

BatchFwUploadDialog::FwFilterModel::FwFilterModel(DeviceFirmwareOverviewModel *source,
                                                  const Ost::FirmwareUploader *uploader, QObject *parent)
    : BatchFwFilterBase(source, parent), m_uploader(uploader)
{
}

// Lists a device if it offers custom uploads and the chosen file's firmware family suits it.
// Without an uploader no row is listed.
bool BatchFwUploadDialog::FwFilterModel::isCandidate(int sourceRow) const
{
    const QModelIndex first = overview()->index(sourceRow, 0);
    if (!first.data(DeviceOverviewModel::CustomFirmwareVisibleRole).toBool())
        return false;
    // Not null here, because filterAcceptsRow() has already turned away rows without a device.
    const Ost::DirectlyConnectedDevice *device = batchDevice(first);
    // The family a device expects also depends on whether it is connected through a serial port.
    const bool serial = device->connectionInfo().hasSerialPort();
    return m_uploader &&
           firmwareFamilySuits(m_uploader->family(), expectedFirmwareFamily(device->deviceData(), serial));
}

// The dialog owns the uploader through m_uploader, while the filter borrows the same pointer to
// read the firmware family.
BatchFwUploadDialog::BatchFwUploadDialog(DeviceOverviewModel *overview,
                                         Tav::FirmwareRepositoryUniversal *repository,
                                         Ost::FirmwareUploader *uploader, QWidget *parent)
    : BatchFwDialogBase(overview, repository, false, parent), m_uploader(uploader)
{
    setWindowTitle(tr("Upload Custom Firmware on Multiple Devices..."));
    m_introLabel->setObjectName(QStringLiteral("instructionLabel"));
    m_introLabel->setText(
        tr("\n<p>Before starting the update, please make sure that ...</p>\n<ul>\n<li>... your computer is "
           "attached to a reliable power supply.</li>\n<li>... your computer is connected to the devices via "
           "a "
           "reliable (wired)\n\tnetwork.</li>\n</ul>\n<p>The chosen firmware <b>%1</b> can be uploaded "
           "to:</p>\n")
            .arg(fileName()));
    m_selectAllButton->setText(tr("Select All"));
    m_okayButton->setText(tr("Upload Firmware to Selected Devices"));
    setFilter(new FwFilterModel(m_model, uploader, this));
    // One chosen file goes to all devices, so the column with the delivered version has no bearing
    // here.
    m_devicesTable->setColumnHidden(3, true);
    // No version is compared in this dialog: every listed device already suits the file, so all
    // rows can be taken.
    connect(m_selectAllButton, &QPushButton::clicked, m_devicesTable, &QAbstractItemView::selectAll);
    connect(m_okayButton, &QPushButton::clicked, this, &BatchFwUploadDialog::startUploads);
    updateSelectionState();
}

// Defined here because the header merely declares Ost::FirmwareUploader, and the unique_ptr needs
// the full type to delete it.
BatchFwUploadDialog::~BatchFwUploadDialog() = default;

QString BatchFwUploadDialog::fileName() const
{
    // A file name reaches rich text.
    return m_uploader ? m_uploader->firmwareFileName().toHtmlEscaped() : QString();
}

// Sends the one chosen file to all selected devices, then follows the same rules as startUpdates()
// for the progress text and the early report.
void BatchFwUploadDialog::startUploads()
{
    const int n = startBatch(m_uploader ? m_uploader->firmwarePath() : QString());
    if (m_buttonStack->currentIndex() == 0)
        m_reportLabel->setText(
            tr("Uploading <b>%1</b> on %n device(s). This may take a few minutes...", nullptr, n)
                .arg(fileName()));
    if (!m_model->isUpdateRunning())
        showReport();
}

// tr() fills in the count before arg() inserts the file name, so a "%n" inside a file name stays
// as it is.
QString BatchFwUploadDialog::successText(int succeeded) const
{
    return tr("Successfully uploaded <b>%1</b> on %n device(s):", nullptr, succeeded).arg(fileName());
}
