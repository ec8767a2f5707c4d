#pragma once

// The two batch firmware dialogs: the newest delivered firmware onto several devices, or one chosen file onto
// every chosen device it suits. Both list candidates, start the batch on one button, then report while it
// runs and when it has ended. While an upload runs, Escape and the window's close button do nothing, since
// closing would end busy uploads, and a quit of the program waits for the batch's end. GUI thread.

#include <QDialog>
#include <QSortFilterProxyModel>

#include <memory>

class DeviceFirmwareOverviewModel;
class DeviceOverviewModel;
class QLabel;
class QPushButton;
class QStackedWidget;
class RowWiseHoverTableView;
class UploadQuitNote;

namespace Ost {
class FirmwareUploader;
}

namespace Tav {
class FirmwareRepositoryUniversal;
}

// What both filters share: only directly connected devices, candidates before the start and the batch after.
class BatchFwFilterBase : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum Mode
    {
        Candidates = 0,
        InBatch = 1
    };

    explicit BatchFwFilterBase(DeviceFirmwareOverviewModel *source, QObject *parent = nullptr);
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    virtual bool isCandidate(int sourceRow) const = 0;
    DeviceFirmwareOverviewModel *overview() const { return m_overview; }

private:
    DeviceFirmwareOverviewModel *m_overview;
    Mode m_mode = Candidates;
};

class BatchFwDialogBase : public QDialog
{
    Q_OBJECT
public:
    ~BatchFwDialogBase() override;

    DeviceFirmwareOverviewModel *overviewModel() const { return m_model; }

public Q_SLOTS:
    void updateSelectionState();
    // Ignored while an upload of the batch runs.
    void reject() override;

protected:
    BatchFwDialogBase(DeviceOverviewModel *overview, Tav::FirmwareRepositoryUniversal *repository,
                      bool offerUpdates, QWidget *parent);
    // Sets the filter and its table; called once by the derived constructor.
    void setFilter(BatchFwFilterBase *filter);
    // Starts every selected device with the path (empty: the repository's file); the number started.
    int startBatch(const QString &path);
    // The report text once none is busy: the failure line, or the derived dialog's success line.
    void showReport();
    virtual QString successText(int succeeded) const = 0;
    void closeEvent(QCloseEvent *event) override;

    DeviceFirmwareOverviewModel *m_model;
    Tav::FirmwareRepositoryUniversal *m_repository;
    BatchFwFilterBase *m_filter = nullptr;
    bool m_starting = false;
    QStackedWidget *m_introStack;
    QLabel *m_introLabel;
    QPushButton *m_selectAllButton;
    QPushButton *m_unselectAllButton;
    QLabel *m_errorIcon;
    QLabel *m_reportLabel;
    RowWiseHoverTableView *m_devicesTable;
    QStackedWidget *m_buttonStack;
    QLabel *m_nDevicesLabel;
    QPushButton *m_okayButton;
    QPushButton *m_cancelButton;
    QPushButton *m_closeButton;
    UploadQuitNote *m_quitNote;
};

class BatchFwUpdateDialog : public BatchFwDialogBase
{
    Q_OBJECT
public:
    class FwFilterModel : public BatchFwFilterBase
    {
    public:
        using BatchFwFilterBase::BatchFwFilterBase;

    protected:
        bool isCandidate(int sourceRow) const override;
    };

    BatchFwUpdateDialog(DeviceOverviewModel *overview, Tav::FirmwareRepositoryUniversal *repository,
                        QWidget *parent = nullptr);

public Q_SLOTS:
    // Every row whose delivered firmware is newer than the device's.
    void selectAllUpdates();
    void startUpdates();

protected:
    QString successText(int succeeded) const override;
};

class BatchFwUploadDialog : public BatchFwDialogBase
{
    Q_OBJECT
public:
    class FwFilterModel : public BatchFwFilterBase
    {
    public:
        FwFilterModel(DeviceFirmwareOverviewModel *source, const Ost::FirmwareUploader *uploader,
                      QObject *parent = nullptr);

    protected:
        bool isCandidate(int sourceRow) const override;

    private:
        const Ost::FirmwareUploader *m_uploader;
    };

    // Takes the uploader that identified the chosen file.
    BatchFwUploadDialog(DeviceOverviewModel *overview, Tav::FirmwareRepositoryUniversal *repository,
                        Ost::FirmwareUploader *uploader, QWidget *parent = nullptr);
    ~BatchFwUploadDialog() override;

public Q_SLOTS:
    void startUploads();

protected:
    QString successText(int succeeded) const override;

private:
    QString fileName() const;

    std::unique_ptr<Ost::FirmwareUploader> m_uploader;
};
