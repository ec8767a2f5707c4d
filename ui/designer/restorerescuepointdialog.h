#pragma once

// Lists the Designer's rescue points with their details, deletes them and restores the one selected.

#include <QDialog>

class ProjectManagementUI;
class QLabel;
class QPushButton;
class QTextBrowser;
class RescuePointsModel;
class RowWiseHoverTableView;
namespace Ost {
class DeviceConfigRepo;
}

class RestoreRescuePointDialog : public QDialog
{
    Q_OBJECT

public:
    // The model must outlive the dialog.
    explicit RestoreRescuePointDialog(RescuePointsModel *model, QWidget *parent = nullptr);

    void accept() override;

private:
    void updateSummary();
    void updateDetails();

    RescuePointsModel *m_model;
    QLabel *m_summary;
    RowWiseHoverTableView *m_table;
    QTextBrowser *m_details;
    QPushButton *m_cancelButton;
    QPushButton *m_restoreButton;
};

// The rescue folder of the application's local data, made when missing; a folder that cannot be made is
// reported in a box and nothing opens. Then the dialog over the Designer's rescue points runs modally.
void openRescuePointsDialog(QWidget *parent, const Ost::DeviceConfigRepo *repository,
                            ProjectManagementUI *projectManagement);
