#pragma once

// The DSP definitions amplifiers of a scenario can use: the built-in ones beside the program and those the
// user installed in "amp_library", as one table (built-in rows first). Both folders are read once, at
// construction. Whether a definition is in use is asked of a callable the scenario side sets; without one, or
// once its scenario is gone, every installed definition counts as in use. GUI thread only.

#include <QAbstractTableModel>
#include <QDir>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class DbManager;
class ProjectSettings;

// "0x%1:%2:%3" of vendor (255 when absent or above 255), device type and model id of a project: the key of a
// DSP definition.
QString deviceTypeNameOfProject(ProjectSettings *settings);

class DspLibrary : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        ModelNameColumn,
        ModelIdColumn,
        RevisionColumn,
        PresetsColumn,
        UninstallColumn,
        ColumnCount
    };
    static constexpr int KeyRole = Qt::UserRole + 1;

    // Definition key -> in use.
    using UsageQuery = std::function<bool(const QString &key)>;

    // Creates "amp_library" below userDataDir when missing and ends the program when it cannot. The
    // repository opens the definition files and must outlive the library.
    DspLibrary(const Ost::DeviceConfigRepo *repository, const QDir &builtInDir, const QDir &userDataDir,
               QObject *parent = nullptr);
    ~DspLibrary() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Null outside the rows.
    DbManager *entryAt(int row) const;
    // The first row of that key, -1 when none.
    int rowOf(const QString &key) const;
    // Only installed rows that the usage query reports unused.
    bool canUninstall(int row) const;
    // The query counts while scenario lives (a null scenario: always); replaces an earlier one.
    void setUsageQuery(UsageQuery inUse, const QObject *scenario);

    const QDir &builtInDir() const { return m_builtInDir; }
    const QDir &installationDir() const { return m_installationDir; }

private:
    void addFile(const QString &path, std::vector<std::unique_ptr<DbManager>> &entries);
    bool isBuiltInRow(int row) const { return row >= 0 && row < int(m_builtIn.size()); }
    QString keyAt(int row) const;

    const Ost::DeviceConfigRepo *m_repository;
    UsageQuery m_usageQuery;
    QPointer<const QObject> m_scenario;
    bool m_guarded = false;
    QDir m_builtInDir;
    QDir m_installationDir;
    std::vector<std::unique_ptr<DbManager>> m_builtIn;
    std::vector<std::unique_ptr<DbManager>> m_installed;
};

} // namespace Tav
