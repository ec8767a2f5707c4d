/*
 * Presents the DSP definition databases of two folders as a table with one row per database. The
 * constructor opens the files once and keeps the databases; rows run through the built-in ones
 * first, then the installed ones. entryAt() turns a row into its database, and the cell texts and
 * keys are read from there on each request. The key made from a database's project settings
 * identifies a row for lookups and for the usage query. That query decides whether an installed
 * row can be uninstalled; until one is set, no row can be.
 */
#include "logic/speakerlib/dsplibrary.h"

#include "core/preset/devicemodelkey.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/presetutils.h"

#include <QDebug>
#include <QFont>

namespace Tav {

namespace {

const QString installationSubdir = QStringLiteral("amp_library");

} // namespace

QString deviceTypeNameOfProject(ProjectSettings *settings)
{
    // Without settings the key gets vendor 255, the vendor number that addFile() turns away.
    if (!settings)
        return Ost::formatModelKey(Ost::VendorId(255), 0, 0xFFFF);
    return Ost::formatModelKey(Ost::VendorId(projectVendorId(settings)), settings->deviceTypeId(),
                               quint16(settings->modelId()));
}

DspLibrary::DspLibrary(const Ost::DeviceConfigRepo *repository, const QDir &builtInDir, const QDir &userDataDir,
                       QObject *parent)
    : QAbstractTableModel(parent), m_repository(repository), m_builtInDir(builtInDir),
      m_installationDir(userDataDir)
{
    // A failed cd() leaves the directory at the user data folder, so mkpath() below creates the
    // subfolder there and the second cd() enters it. If that fails too, qFatal() ends the program.
    if (!m_installationDir.cd(installationSubdir)) {
        qDebug() << "Creating amp_library dir...";
        if (!m_installationDir.mkpath(installationSubdir) || !m_installationDir.cd(installationSubdir))
            qFatal("Failed to create amp_library directory.");
    }
    const QFileInfoList builtIn = m_builtInDir.entryInfoList(
        {QStringLiteral("*.kyrp"), QStringLiteral("*.ddd")}, QDir::Files);
    for (const QFileInfo &info : builtIn)
        addFile(info.absoluteFilePath(), m_builtIn);
    m_installed.clear();
    // Each question mark stands for one character, so a name such as "0x01_0002_0003" without an
    // extension fits. The filter does not check for hex digits; whether a file is usable is
    // decided in addFile().
    for (const QFileInfo &info : m_installationDir.entryInfoList({QStringLiteral("0x??_????_????")}, QDir::Files))
        addFile(info.absoluteFilePath(), m_installed);
}

DspLibrary::~DspLibrary() = default;

void DspLibrary::addFile(const QString &path, std::vector<std::unique_ptr<DbManager>> &entries)
{
    std::unique_ptr<DbManager> database = DbManager::openReadOnly(m_repository, path);
    // An unusable file is logged and left out, so it does not keep the others from loading. Its
    // database is released on return.
    if (database->fileState() != 0) {
        qWarning() << "Can't add" << path << ": state =" << database->fileState();
        return;
    }
    if (projectVendorId(database->projectSettings()) == 255)
        return;
    entries.push_back(std::move(database));
}

int DspLibrary::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_builtIn.size() + m_installed.size());
}

int DspLibrary::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

DbManager *DspLibrary::entryAt(int row) const
{
    if (isBuiltInRow(row))
        return m_builtIn[size_t(row)].get();
    // With 3 built-in and 2 installed entries, row 4 is installed entry 1, and row 5 gives 2,
    // which is past the end and returns null.
    const int installed = row - int(m_builtIn.size());
    if (installed >= 0 && installed < int(m_installed.size()))
        return m_installed[size_t(installed)].get();
    return nullptr;
}

QString DspLibrary::keyAt(int row) const
{
    DbManager *entry = entryAt(row);
    return entry ? deviceTypeNameOfProject(entry->projectSettings()) : QString();
}

// When a built-in and an installed definition share a key, the built-in row is found, because it
// comes first.
int DspLibrary::rowOf(const QString &key) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (keyAt(row) == key)
            return row;
    return -1;
}

bool DspLibrary::canUninstall(int row) const
{
    if (isBuiltInRow(row) || !entryAt(row) || !m_usageQuery)
        return false;
    // An unknown use never counts as unused.
    if (m_guarded && !m_scenario)
        return false;
    return !m_usageQuery(keyAt(row));
}

void DspLibrary::setUsageQuery(UsageQuery inUse, const QObject *scenario)
{
    m_usageQuery = std::move(inUse);
    m_scenario = scenario;
    // A null scenario alone could mean that none was given or that it has gone since. This flag
    // tells the two apart: only in the second case does canUninstall() refuse without asking the
    // query.
    m_guarded = scenario != nullptr;
    // Only the uninstall column depends on the query. An empty table is skipped because it has no
    // valid first and last index to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, UninstallColumn), index(rowCount() - 1, UninstallColumn));
}

QVariant DspLibrary::data(const QModelIndex &index, int role) const
{
    DbManager *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    // The key is answered in every column, so callers need not pick the model id column.
    if (role == KeyRole)
        return keyAt(index.row());
    ProjectSettings *settings = entry->projectSettings();
    switch (index.column()) {
    case ModelNameColumn:
        if (role == Qt::DisplayRole) {
            const QString name = settings ? settings->modelName() : QString();
            // An empty model name falls back to the name of the device type; without settings the
            // cell stays empty.
            return name.isEmpty() && settings ? deviceTypeName(settings->deviceTypeId()) : name;
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setWeight(QFont::Bold);
            font.setPointSize(14);
            return font;
        }
        break;
    case ModelIdColumn:
        if (role == Qt::DisplayRole)
            return keyAt(index.row());
        break;
    case RevisionColumn:
        if (role == Qt::DisplayRole)
            return settings ? settings->revision() : 0;
        break;
    case PresetsColumn:
        if (role == Qt::DisplayRole) {
            QStringList names;
            // Without a preset list the names stay empty and the cell shows an empty text.
            if (const PresetListSqlModel *presets = entry->presetListModel())
                for (int row = 0; row < presets->presetRowCount(); ++row)
                    names.append(presets->nameAt(row));
            return names.join(QStringLiteral(", "));
        }
        break;
    case UninstallColumn:
        if (role == Qt::ToolTipRole) {
            // Built-in rows are sorted out first, because canUninstall() refuses them as well and
            // they would otherwise get the text for a definition in use.
            if (isBuiltInRow(index.row()))
                return tr("DSP Definition belongs to this software packet and cannot be uninstalled");
            return canUninstall(index.row()) ? tr("Click to uninstall") : tr("DSP Definition is currently in use");
        }
        // The mark is the same in every row, even where uninstalling is refused; flags() is what
        // disables the cell.
        if (role == Qt::UserRole)
            return QStringLiteral("button");
        break;
    }
    return QVariant();
}

QVariant DspLibrary::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ModelNameColumn:
        return tr("Model Name");
    case ModelIdColumn:
        return tr("Model Id");
    case RevisionColumn:
        return tr("Rev.");
    case PresetsColumn:
        return tr("Presets");
    case UninstallColumn:
        return tr("Uninstall");
    }
    return QVariant();
}

Qt::ItemFlags DspLibrary::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only this cell loses its enabled state; the rest of the row stays usable. Views ask for
    // flags often, and each request for an installed row can run the usage query, so the query
    // should be quick.
    if (index.column() == UninstallColumn && !canUninstall(index.row()))
        return Qt::ItemIsSelectable;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

} // namespace Tav
