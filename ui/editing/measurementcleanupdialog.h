#pragma once

// Lists the project's measurements no preset uses, all selected, and removes the selected ones on OK.

#include <QDialog>
#include <QList>

class AbstractPresetManager;
class ExtendedBusyAnimation;
class QDialogButtonBox;
class QLabel;
class QListView;

namespace Tav {
class MeasurementListModel;
}

class MeasurementCleanUpDialog : public QDialog
{
    Q_OBJECT

public:
    MeasurementCleanUpDialog(AbstractPresetManager *manager, QWidget *parent = nullptr);

    // Asks the manager for the unused measurements, then runs modally through the dialog seam.
    int exec() override;
    void accept() override;

    QLabel *label() const { return m_label; }
    QListView *measurementListView() const { return m_listView; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }
    ExtendedBusyAnimation *busyOverlay() const { return m_busy; }

    void showUnusedMeasurements(const QList<int> &ids);

private:
    AbstractPresetManager *m_manager;
    Tav::MeasurementListModel *m_measurements;
    ExtendedBusyAnimation *m_busy;
    QList<int> m_unused;
    bool m_closed = false;
    QLabel *m_label;
    QListView *m_listView;
    QDialogButtonBox *m_buttonBox;
};
