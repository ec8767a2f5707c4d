#pragma once

// Picks another Designer project file in an embedded file browser and some of its presets to import into the
// open project. The highlighted file is opened read-only at once; its presets can be taken when its device
// type is the project's or of the same family.

#include <QDialog>
#include <QSet>
#include <QString>

#include <memory>

class QFileDialog;
class QLabel;
class QListView;

namespace Ost {
class DeviceConfigRepo;
}
namespace Tav {
class DbManager;
class PresetListSqlModel;
} // namespace Tav

// The initial ids and those the presets of the ids use, looked up in the model's cached presets.
QSet<int> collectMeasurementIds(const QSet<int> &presetIds, const QSet<int> &initial,
                                const Tav::PresetListSqlModel *model);

class PresetImportDialog : public QDialog
{
    Q_OBJECT

public:
    enum ImportState
    {
        NoProjectFile = 0,
        CannotOpen = 1,
        NotReadable = 2,
        OtherFamily = 3,
        SameFamily = 4,
        SameType = 5
    };

    PresetImportDialog(const Ost::DeviceConfigRepo *repository, int currentDeviceTypeId,
                       const QString &startFolder, QWidget *parent = nullptr);
    ~PresetImportDialog() override;

    void onCurrentFileChanged(const QString &path);
    void updateState();

    ImportState state() const { return m_state; }
    QString selectedFile() const;
    QSet<int> selectedPresetIds() const;
    // The highlighted file, or null; owned by the dialog.
    Tav::DbManager *sourceDatabase() const { return m_source.get(); }
    QFileDialog *fileBrowser() const { return m_browser; }

private:
    ImportState computeState() const;

    const Ost::DeviceConfigRepo *m_repository;
    int m_currentDeviceTypeId;
    std::unique_ptr<Tav::DbManager> m_source;
    QFileDialog *m_browser;
    QLabel *m_info;
    QListView *m_presetList;
    ImportState m_state = NoProjectFile;
};
