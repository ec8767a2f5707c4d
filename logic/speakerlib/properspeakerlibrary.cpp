/*
 * Gathers candidate files from the user's folder and the built-in one and decides for each, from
 * its vendor id and package id, whether it goes on to addPackage(). A scan empties the library,
 * then loads the user's files before the built-in ones, so a user's copy that loads takes
 * precedence over a built-in one with the same id. The generic preset library is the exception and
 * is accepted from the built-in folder only.
 */
#include "logic/speakerlib/properspeakerlibrary.h"

#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"

#include <QDebug>
#include <QFileInfo>

#include <exception>

namespace Tav {

namespace {

const QString packageSubdir = QStringLiteral("speaker_library");

QStringList filesOf(const QDir &dir)
{
    QStringList paths;
    // Sorting by name makes the load order repeatable, which decides the winner among duplicates.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name))
        paths.append(info.absoluteFilePath());
    return paths;
}

} // namespace

ProperSpeakerLibrary::ProperSpeakerLibrary(const QDir &dataDir, const Ost::DeviceConfigRepo *repository,
                                           QObject *parent)
    : SpeakerLibrary(repository, parent), m_packageDir(dataDir)
{
    // A failed cd() leaves the directory unchanged, so the mkpath() below still starts from the
    // data directory, and the second cd() then enters the new folder.
    if (!m_packageDir.cd(packageSubdir)) {
        qDebug() << "Creating speaker_lib dir...";
        if (!m_packageDir.mkpath(packageSubdir) || !m_packageDir.cd(packageSubdir))
            qFatal("Failed to create speaker_lib directory.");
    }
}

ProperSpeakerLibrary::~ProperSpeakerLibrary() = default;

std::optional<QDir> ProperSpeakerLibrary::builtInPackageDir()
{
    QDir dir(QStringLiteral(":/vendor"));
    if (!dir.cd(packageSubdir))
        return std::nullopt;
    return dir;
}

QStringList ProperSpeakerLibrary::packageFiles() const
{
    QStringList paths = filesOf(m_packageDir);
    if (const std::optional<QDir> builtIn = builtInPackageDir())
        paths += filesOf(*builtIn);
    return paths;
}

void ProperSpeakerLibrary::scanPackages()
{
    // A rescan from inside a load would empty the tables under it.
    if (isLoading()) {
        qWarning() << "Package scan refused: library is busy";
        return;
    }
    // Must come before the loop: packages still listed as loaded would make their own files count
    // as duplicates.
    clear();
    for (const QString &path : packageFiles())
        loadPackage(path);
}

void ProperSpeakerLibrary::loadPackage(const QString &path)
{
    qDebug() << "Try parse" << path;
    try {
        const Ost::JpObject top = readTopLevel(path);
        if (Ost::jsonVendorId(top, QStringLiteral("vendor_id")) == 255) {
            qWarning() << "WBXs with vendorId NOT_SET are unsupported";
            return;
        }
        const QString id = Ost::jsonString(top, QStringLiteral("wbx_id"));
        if (id == QLatin1String(genericPresetLibId)) {
            const std::optional<QDir> builtIn = builtInPackageDir();
            // Compares the folders and not the file names, with symbolic links resolved, so a
            // user's file cannot pass by its name. This branch returns before the duplicate check
            // below.
            if (builtIn && QFileInfo(path).absoluteDir().canonicalPath() == builtIn->canonicalPath()) {
                qDebug() << "Adding Preset Lib" << path << "...";
                addPackage(path);
            } else {
                qWarning() << "Skipping user provided preset lib" << path;
            }
            return;
        }
        // Only a copy that loaded blocks its id: a broken copy must not hide a good one, whatever the names.
        if (packageInfo(id).loaded) {
            qWarning() << "Skipping duplicate WBX" << path << "(id=" << id << "), already loaded from"
                       << packageFilePath(id);
            return;
        }
        qDebug() << "Adding WBX" << path << "...";
        addPackage(path);
    } catch (const Ost::ConfigurationError &e) {
        qWarning() << "Error in" << path << ":" << e.what();
    } catch (const Ost::SpkReadError &e) {
        qWarning() << "Error reading measurement in" << path << ":" << e.what();
    } catch (const std::exception &e) {
        // Whatever else a package provokes must not end every start while the file is installed.
        qWarning() << "Error in" << path << ":" << e.what();
    }
}

} // namespace Tav
