/*
 * Runs the dialog in which a rescue point is picked and restored. openRescuePointsDialog()
 * prepares the folder, builds the model on it and runs the dialog over that model. Inside, the
 * table's selection drives the details and the Restore button, a model reset refreshes summary and
 * details, and accept() hands the chosen row back to the model.
 */
#include "ui/designer/restorerescuepointdialog.h"

#include "ui/designer/rescuepointhelper.h"
#include "ui/designer/rescuepointsmodel.h"
#include "ui/kit/rowwisehovertableview.h"
#include "ui/kit/tabledelegates.h"
#include "ui/kit/userdialogs.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTextBrowser>

// The dialog keeps only a pointer to the model, while the widgets are its children and go with it.
RestoreRescuePointDialog::RestoreRescuePointDialog(RescuePointsModel *model, QWidget *parent)
    : QDialog(parent), m_model(model), m_summary(new QLabel(this)), m_table(new RowWiseHoverTableView(this)),
      m_details(new QTextBrowser(this)), m_cancelButton(new QPushButton(tr("Cancel"), this)),
      m_restoreButton(new QPushButton(tr("Restore Selected Rescue Point"), this))
{
    resize(505, 350);
    setWindowTitle(tr("Restore/Manage Rescue Points..."));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_table->setObjectName(QStringLiteral("overviewTable"));
    m_details->setObjectName(QStringLiteral("detailsView"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
    grid->addWidget(m_summary, 0, 0, 1, 2);
    grid->addWidget(m_table, 1, 0);
    grid->addWidget(m_details, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_restoreButton);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);

    // Without tracking, a widget gets mouse moves only while a button is held, which is too little
    // for hover effects.
    m_table->setMouseTracking(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setProperty("hasHeader", true);
    m_table->verticalHeader()->hide();
    // The model has to be set before the lines below: setModel() creates the selection model they
    // connect to, and column 1 must exist before it gets its own resize mode.
    m_table->setModel(m_model);
    m_table->setItemDelegate(
        new OstGui::RowWiseHoverDelegateDecorator(new OstGui::FancyTableDelegate(m_table), m_table));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all columns, which would otherwise overwrite this one. Column 1
    // takes the width the others leave.
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->show();

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RestoreRescuePointDialog::updateDetails);
    // A reset clears the selection without emitting selectionChanged, so the details and the
    // button must be refreshed here. The selection model was connected to the reset earlier, in
    // setModel(), so its selection is already empty when this runs.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateSummary();
        updateDetails();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::close);
    // accept() is virtual, so naming QDialog's version still calls the override below, restore
    // included.
    connect(m_restoreButton, &QPushButton::clicked, this, &QDialog::accept);
    updateSummary();
    // Nothing is selected yet, so this leaves the Restore button disabled.
    updateDetails();
}

// Restores while the dialog is still open, then closes it as accepted. Single selection means the
// first row is the only one; with none selected the dialog just closes.
void RestoreRescuePointDialog::accept()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        m_model->restore(rows.first().row());
    QDialog::accept();
}

// The order of the tests matters. Zero comes first because 0 of 0 would otherwise read as "all",
// and one point has its own wording before the plurals. With three points, 3 understood gives
// "all", 1 "one", 0 "none", and 2 gives "Found 3 rescue points, 2 of which".
void RestoreRescuePointDialog::updateSummary()
{
    const int n = m_model->rowCount();
    const int u = m_model->understoodCount();
    QString text;
    if (n == 0)
        text = tr("No rescue points found.");
    else if (n == 1)
        text = u == 1 ? tr("Found one rescue point which is understood by this version.")
                      : tr("Found one rescue point which is not understood by this version.");
    else if (u == n)
        text = tr("Found %1 rescue points, all of which are understood by this version.").arg(n);
    else if (u == 1)
        text = tr("Found %1 rescue points, one of which is understood by this version.").arg(n);
    else if (u == 0)
        text = tr("Found %1 rescue points, none of which are understood by this version.").arg(n);
    else
        text = tr("Found %1 rescue points, %2 of which are understood by this version.").arg(n).arg(u);
    m_summary->setText(text);
}

// Keeps button and details in step with the selection: no row means a disabled button and an empty
// view. selectedRows() returns the index in column 0, so that cell's user role must hold the HTML.
void RestoreRescuePointDialog::updateDetails()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    m_restoreButton->setEnabled(!rows.isEmpty());
    if (rows.isEmpty())
        m_details->clear();
    else
        m_details->setHtml(rows.first().data(Qt::UserRole).toString());
}

void openRescuePointsDialog(QWidget *parent, const Ost::DeviceConfigRepo *repository,
                            ProjectManagementUI *projectManagement)
{
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    const QString folder = appData.filePath(QStringLiteral("rescue"));
    // mkpath() also makes missing parent folders and succeeds when the folder is already there, so
    // only a real failure ends here.
    if (!QDir().mkpath(folder)) {
        qCritical() << "Failed to create AppData sub dir";
        OstGui::userDialogs().messageBox(QMessageBox::Critical, parent,
                                         RestoreRescuePointDialog::tr("Rescue Points"),
                                         RestoreRescuePointDialog::tr("Failed to create AppData sub dir"));
        return;
    }
    static const QIcon deleteIcon(QStringLiteral(":/ost_icons/remove_icon"));
    // Declared before the dialog and therefore destroyed after it, which keeps the rule that the
    // model outlives the dialog.
    RescuePointsModel model(QDir(folder), RescuePointHelper::prefix(),
                            new RescuePointHelper(repository, projectManagement), deleteIcon);
    RestoreRescuePointDialog dialog(&model, parent);
    // The result is not needed, as accept() has already done the restoring by the time this
    // returns.
    OstGui::userDialogs().exec(&dialog);
}
