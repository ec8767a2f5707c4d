/*
 * Offers the unused measurements of a project for deletion. exec shows the busy overlay, requests
 * the ids from the manager and runs the dialog; the answer goes to showUnusedMeasurements, which
 * fills the list, and accept removes the rows still selected. m_unused ties these steps together:
 * list row n stands for the id at position n, so the rows must keep their order.
 */
#include "ui/editing/measurementcleanupdialog.h"

#include "logic/persistence/measurementlistmodel.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/kit/extendedbusyanimation.h"
#include "ui/kit/userdialogs.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

MeasurementCleanUpDialog::MeasurementCleanUpDialog(AbstractPresetManager *manager, QWidget *parent)
    : QDialog(parent), m_manager(manager), m_measurements(manager ? manager->measurements() : nullptr)
{
    setObjectName(QStringLiteral("MeasurementCleanUpDialog"));
    setWindowTitle(tr("Clean Up Project"));
    resize(328, 277);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("The following measurements are not in use within this project and can thus be "
                            "removed. Select to delete, unselect to keep:"),
                         this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setWordWrap(true);
    m_listView = new QListView(this);
    m_listView->setObjectName(QStringLiteral("measurementListView"));
    // QStringListModel items are editable by default, so without this a double click would open
    // the name for editing.
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setDropIndicatorShown(false);
    // In this mode a plain click toggles one row and leaves the others selected.
    m_listView->setSelectionMode(QAbstractItemView::MultiSelection);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_label);
    layout->addWidget(m_listView);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &MeasurementCleanUpDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &MeasurementCleanUpDialog::reject);
    // QDialog emits finished for OK and Cancel alike, so one connection marks both ways of
    // closing.
    connect(this, &QDialog::finished, this, [this] { m_closed = true; });

    // Created after its siblings, so it is stacked above the list and the buttons.
    m_busy = new ExtendedBusyAnimation(QStringLiteral("://resources/busy.gif"), this);
    m_busy->setExplanation(tr("Preparing Project for Clean-up..."));
    m_busy->setAutoFillBackground(true);
    m_busy->setStyleSheet(QStringLiteral("QWidget {background: rgba(51,43,31,180);border-radius: 2;}QLabel {color: "
                                         "rgb(242, 240, 237);background: transparent;}"));
}

int MeasurementCleanUpDialog::exec()
{
    m_busy->setBusy(true);
    if (m_manager) {
        // The answer may come after the dialog is gone.
        QPointer<MeasurementCleanUpDialog> self(this);
        // Asked before the modal run starts: an answer given at once fills the dialog before it
        // opens, a later one arrives while it is open. m_closed covers a dialog that is closed but
        // not yet destroyed.
        m_manager->findUnusedMeasurements([self](QList<int> ids) {
            if (self && !self->m_closed)
                self->showUnusedMeasurements(ids);
        });
    }
    return OstGui::userDialogs().exec(this);
}

void MeasurementCleanUpDialog::showUnusedMeasurements(const QList<int> &ids)
{
    m_busy->setBusy(false);
    // m_unused is not filled here, so OK just closes the dialog.
    if (ids.isEmpty()) {
        m_label->setText(tr("There are no unused measurements in this project."));
        m_listView->hide();
        m_buttonBox->setStandardButtons(QDialogButtonBox::Ok);
        return;
    }
    m_unused = ids;
    QStringList names;
    // Each id gets a row, even with an empty name; skipping one would shift the rows against
    // m_unused.
    for (int id : ids)
        names << (m_measurements ? m_measurements->nameOfId(id) : QString());
    auto *model = new QStringListModel(names, this);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Remove Selected Measurements"));
    m_listView->setModel(model);
    // Has to follow setModel, which gives the view a new selection model. Select adds to the
    // selection, so the rows pile up.
    for (int row = 0; row < model->rowCount(); ++row)
        m_listView->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select);
}

void MeasurementCleanUpDialog::accept()
{
    // The view has no selection model until a model is set, so OK pressed before the answer
    // removes nothing.
    if (!m_unused.isEmpty() && m_measurements && m_listView->selectionModel()) {
        // Ids are collected before the first removal. With ids 4, 7 and 9 and the middle row
        // unselected, this holds 4 and 9.
        QList<int> doomed;
        for (const QModelIndex &index : m_listView->selectionModel()->selectedRows(0))
            doomed << m_unused.value(index.row());
        QStringList failed;
        for (int id : doomed) {
            // Read before the removal, since the id may have no name afterwards.
            const QString name = m_measurements->nameOfId(id);
            m_measurements->removeMeasurement(id);
            if (m_measurements->rowOfId(id) >= 0)
                failed << name;
        }
        // The warning does not keep the dialog open; it closes with whatever could be removed.
        if (!failed.isEmpty())
            OstGui::userDialogs().warning(this, windowTitle(),
                                          tr("These measurements could not be removed:") + QLatin1Char('\n') +
                                              failed.join(QLatin1Char('\n')));
    }
    QDialog::accept();
}
