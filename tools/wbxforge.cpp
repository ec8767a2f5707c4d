/*
 * Turns a definition, its source folder and its measurement folders into a zipped package, and
 * proves that the package can be read before it gets its final name. Control runs from forgeWbx
 * through buildWbx, which fills and zips the working folder, to validateWbx, which loads the
 * result and builds its components and speaker systems. Filling begins by deleting the working
 * folder, so the path checks must come first and must see resolved paths. Renaming and zipping go
 * through one process-wide set of operations. Stop requests are polled between steps and end in an
 * exit code of their own.
 */
#include "tools/wbxforge.h"

#include "core/dsp/compositeradiator.h"
#include "core/dsp/radiatormeasurement.h"
#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/process/stoprequest.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/simulation/scenariomakers.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerassembly.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/systemcalccontext.h"
#include "logic/speakerlib/wbxid.h"
#include "logic/speakerlib/zipentry.h"

#include <quazip/JlCompress.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace Zos {

namespace {

const QString packageSuffix = QStringLiteral("wbx");
const QString forgeFolderName = QStringLiteral("wbx_forge");

// The set is created on first use and returned by reference, which is how setForgeFileOperations
// replaces it for later calls.
ForgeFileOperations &fileOperations()
{
    static ForgeFileOperations operations = defaultForgeFileOperations();
    return operations;
}

// Whether the folder is the other one or holds it.
bool isOrContains(const QString &folder, const QString &other)
{
    // The added slash keeps siblings apart: "/f/box" holds "/f/box/a" but not "/f/box2". Both
    // paths must be resolved and without a trailing slash.
    return other == folder || other.startsWith(folder + QLatin1Char('/'));
}

// Only the second path is resolved here; the first must be resolved already. The test goes one
// way: a folder lying inside the other one is accepted, so a working folder below the home folder
// is possible.
void refuseIfHolds(const QString &folder, const QString &other)
{
    if (!other.isEmpty() && isOrContains(folder, resolvedPath(other)))
        throw Ost::Exception(QStringLiteral("refusing to remove %1").arg(folder));
}

// The definition is read whole: a pipe would wait for ever, a device would never end, and a package whose
// definition is larger than a package may carry does not load.
void checkDefinitionFile(const QString &path)
{
    const QFileInfo info(path);
    // A definition that does not exist passes both tests and is left to the read that follows.
    if (info.exists() && !info.isFile())
        throw Ost::Exception(QStringLiteral("Definition %1 is no regular file").arg(path));
    // A file of exactly the limit is still accepted.
    if (info.size() > Tav::maxDefinitionEntryBytes)
        throw Ost::Exception(QStringLiteral("Definition %1 holds more than %2 bytes")
                                 .arg(path)
                                 .arg(Tav::maxDefinitionEntryBytes));
}

QStringList sortedList(QSet<QString> names)
{
    // A QSet has no dependable order; sorting makes the same package give the same warning text
    // each time.
    QStringList list(names.cbegin(), names.cend());
    std::sort(list.begin(), list.end());
    return list;
}

// The text of the error a failed task ended with, or nothing.
template<typename T> QString taskError(QFuture<T> future)
{
    // Waiting on a finished future rethrows the exception its task ended with. A task that was
    // cancelled without one gives the empty string, for which the caller puts in its own wording.
    try {
        future.waitForFinished();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The package installed alone in a scratch data folder, each of its speaker systems added to a design project
// and its speaker built, as a design run does: a system that names parts the package lacks fails here, not
// there.
int checkSystemsBuild(const QString &packageFile, const QString &wbxId, const QStringList &systemIds,
                      const Ost::DeviceConfigRepo &repository)
{
    if (systemIds.isEmpty())
        return 0;
    // Declared before the configuration and the manager, so it is destroyed after them and the
    // folder exists for as long as they use it.
    QTemporaryDir scratch;
    const QDir libraryDir(QDir(scratch.path()).filePath(QStringLiteral("speaker_library")));
    if (!scratch.isValid() || !QDir().mkpath(libraryDir.path()) ||
        !QFile::copy(packageFile, libraryDir.filePath(QFileInfo(packageFile).fileName()))) {
        qCritical().noquote() << "Could not install" << packageFile << "for the system check";
        return 3;
    }
    // The package is already in the library folder when the configuration gets the path.
    Tav::ScenarioConfiguration configuration(&repository, scratch.path(), scratch.path());
    Tav::setScenarioMakers(configuration);
    std::shared_ptr<Tav::ScenarioDbManager> manager = Tav::ScenarioDbManager::create(configuration);
    // The project draws on the configuration's libraries and goes first.
    const auto close = [&manager] {
        manager.reset();
        // Objects passed to deleteLater would otherwise wait for the event loop and could outlive
        // the configuration on the stack. Every way out after the manager is created therefore
        // goes through close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    if (manager->openState() != Tav::ScenarioDbManager::Open) {
        qCritical().noquote() << "The design project's database did not open";
        close();
        return 3;
    }
    // The configuration has its own library, separate from the one in validateWbx, so the package
    // has to prove itself loaded there too.
    if (!configuration.speakerLibrary()->packageInfo(wbxId).loaded) {
        qCritical().noquote() << "Not loaded as an installed package:" << wbxId;
        close();
        return 3;
    }
    for (const QString &id : systemIds) {
        // The signal is tested first because stopIfRequested leaves by an exception, and the
        // project must be closed before that.
        if (Ost::stopSignal() != 0) {
            close();
            Ost::stopIfRequested(QStringLiteral("Stopped before building speaker system %1").arg(id));
        }
        // Each system gets an empty project, so the first system in the list below is the one just
        // added and an earlier one cannot influence the result.
        manager->clearProject();
        QString failure;
        // An exception from adding, configuring or building becomes the failure text of this
        // system, and the common exit below closes the project.
        try {
            const int deviceId = manager->devicesModel()->addSpeakerSystem(id, QStringLiteral("speaker"));
            const QList<Tav::LoudspeakerSystemObject *> systems =
                manager->devicesModel()->loudspeakerSystems();
            if (deviceId < 0 || systems.isEmpty()) {
                failure = QStringLiteral("it cannot be added to a project");
            } else {
                Tav::SystemCalcContext context;
                systems.first()->configureAssembly(context);
                const QFuture<Ost::AudioSystem::Speaker> speaker = Tav::buildSpeaker(context);
                Ost::waitDeliveringEvents(speaker);
                // A task that threw counts as cancelled, and one that finished without delivering
                // a speaker has no result; both are failures, and only the first can have a text
                // to show.
                if (speaker.isCanceled() || speaker.resultCount() < 1) {
                    const QString reason = taskError(speaker);
                    failure = reason.isEmpty() ? QStringLiteral("its speaker does not build") : reason;
                }
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty()) {
            qCritical().noquote() << "Speaker system" << id << "does not build:" << failure;
            close();
            return 3;
        }
    }
    close();
    return 0;
}

} // namespace

ForgeFileOperations defaultForgeFileOperations()
{
    ForgeFileOperations operations;
    operations.rename = [](const QString &from, const QString &to) { return QFile::rename(from, to); };
    operations.compressFolder = [](const QString &zipFile, const QString &folder) {
        // The last argument makes compressDir descend into sub-folders, which is where the
        // measurement folders lie.
        return JlCompress::compressDir(zipFile, folder, true);
    };
    return operations;
}

void setForgeFileOperations(const ForgeFileOperations &operations)
{
    fileOperations() = operations;
}

// Shortens the path from its end until a part exists. With "/t/link" leading to "/data" and
// nothing below it, "/t/link/new/x" fails at four and three parts, succeeds at two, and gives
// "/data/new/x". This lets a folder that is still to be created be compared with existing ones.
QString resolvedPath(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The longest part that exists is asked of the file system; what follows cannot be a link.
    for (int n = parts.size(); n > 0; --n) {
        const QFileInfo existing(QLatin1Char('/') + parts.mid(0, n).join(QLatin1Char('/')));
        if (!existing.exists())
            continue;
        const QString rest = parts.mid(n).join(QLatin1Char('/'));
        const QString base = existing.canonicalFilePath();
        return QDir::cleanPath(rest.isEmpty() ? base : base + QLatin1Char('/') + rest);
    }
    // Reached when the path has no parts, as for "/", or when none of them exists.
    return QDir::cleanPath(absolute);
}

// Compares text, so the caller passes the result of resolvedPath; a link could otherwise hide
// where the folder really lies.
void checkWorkingFolder(const QString &folder)
{
    if (!folder.contains(forgeFolderName))
        throw Ost::Exception(QStringLiteral("working dir must always contain the string \"wbx_forge\""));
    // The forge folder itself is refused because emptying it would take the working folders of
    // other packages along.
    if (QFileInfo(folder).fileName() == forgeFolderName)
        throw Ost::Exception(QStringLiteral("no subdirectory given inside \"wbx_forge\""));
    refuseIfHolds(folder, QDir::currentPath());
    refuseIfHolds(folder, QDir::homePath());
}

void buildWbx(const QString &workingFolder, const QString &targetFile)
{
    const QString absolute = QFileInfo(workingFolder).absoluteFilePath();
    qDebug().noquote()
        << QStringLiteral("Building WBX from dir %1, target is %2...").arg(absolute, targetFile);
    const QString folder = resolvedPath(absolute);
    checkWorkingFolder(folder);
    // The name comes from the path as given, not from the resolved one: a working folder "box"
    // that is a link to "tmp1" still uses "box.json" and the source folder "box".
    const QString name = QFileInfo(QDir::cleanPath(absolute)).fileName();

    const QDir libraryDir(directoryFromEnvironment("SPEAKERLIBDIR"));
    // The source must not lie in the folder that is about to be emptied, or it would be gone
    // before it is copied.
    refuseIfHolds(folder, libraryDir.path());
    const QString definitionFile = libraryDir.filePath(name + QStringLiteral(".json"));
    qDebug().noquote() << "Getting speaker_library from" << definitionFile;
    // A missing or malformed definition, a bad "spk_dir" or an unset "BALLOONDIR" fail before anything is
    // removed.
    checkDefinitionFile(definitionFile);
    const QStringList balloons =
        balloonDirectories(Ost::readJsonFile(definitionFile, Tav::maxDefinitionEntryBytes));
    QDir balloonDir;
    // A definition without any "spk_dir" builds even when the variable for the measurement folders
    // is not set.
    if (!balloons.isEmpty()) {
        balloonDir = QDir(directoryFromEnvironment("BALLOONDIR"));
        refuseIfHolds(folder, balloonDir.path());
    }

    // Qt's removal takes a symbolic link inside the folder away without following it.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
        QDir(folder).removeRecursively();
    const QFileInfo folderInfo(folder);
    // mkdir fails on an existing folder, so a removal that left the folder standing ends here
    // instead of mixing old files into the new package. It creates no parent folders either; the
    // parent must exist.
    if (!folderInfo.absoluteDir().mkdir(folderInfo.fileName()))
        throw Ost::Exception(QStringLiteral("dir couldn't be created"));

    // Nothing is overwritten in the fresh folder: a file that both the source folder and a
    // measurement folder supply under the same path is an error.
    copyDirectory(libraryDir.filePath(name), folder, false);
    for (const QString &balloon : balloons) {
        qDebug().noquote() << "copy balloon:::  " << balloon;
        const QString destination = QDir(folder).filePath(balloon);
        // copyDirectory creates sub-folders but not its destination, and a value such as "a/b"
        // needs more than one level.
        QDir().mkpath(destination);
        copyDirectory(balloonDir.filePath(balloon), destination, false);
    }
    // Written after the copies, so it replaces a file of this name that they may have brought in.
    writeEnciphered(definitionFile, QDir(folder).filePath(QStringLiteral("speaker_library")));
    // forgeWbx passes a bare file name, which lands in the current folder. checkWorkingFolder has
    // made sure that this is not inside the zipped folder, so the archive cannot take itself in.
    if (!fileOperations().compressFolder(targetFile, folder))
        throw Ost::Exception(QStringLiteral("Failed zipping %1").arg(targetFile));
    qDebug() << "Build finished";
}

// Works in four steps: load the package, build each component's radiator, build each speaker
// system, compare the file lists. The first three can fail the package; the last one only warns.
int validateWbx(const QString &packageFile, const Ost::DeviceConfigRepo &repository)
{
    Tav::SpeakerLibrary library(&repository);
    qDebug().noquote() << "Validating" << packageFile << "...";
    QPair<QString, quint8> loaded;
    // Errors of other types leave the function; forgeWbx catches them and treats the package as
    // broken.
    try {
        loaded = library.addWbx(packageFile);
    } catch (const Ost::ConfigurationError &e) {
        qCritical().noquote() << e.what();
        return 3;
    } catch (const Ost::SpkReadError &e) {
        qCritical().noquote() << e.what();
        return 3;
    }
    const QString wbxId = loaded.first;
    // Shown in base 16: 26 is printed as 0x1a.
    qDebug().noquote() << wbxId << ": vid =" << QStringLiteral("0x%1").arg(loaded.second, 0, 16);

    // Each component's acoustic model reads its measurements; the models are held until the validation ends.
    QStringList componentIds;
    for (const WbxId &id : library.packageInfo(wbxId).componentIds)
        componentIds.append(id.toString());
    // The first failure ends the validation, so a sorted order makes a package with several bad
    // components report the same one each time.
    std::sort(componentIds.begin(), componentIds.end());
    QVector<QFuture<Ost::CompositeRadiator>> models;
    for (const QString &id : componentIds) {
        // Stands outside the try, so that no handler below can turn a stop request into an
        // unreadable component.
        Ost::stopIfRequested(QStringLiteral("Stopped before reading component %1").arg(id));
        try {
            Tav::SpeakerComponentDescription component = library.component(id);
            QFuture<Ost::CompositeRadiator> model = component.buildRadiator(0);
            Ost::waitDeliveringEvents(model);
            if (model.isCanceled()) {
                qCritical().noquote() << "Unreadable:" << id;
                return 3;
            }
            model.result();
            models.append(model);
        } catch (const Ost::ConfigurationError &e) {
            qCritical().noquote() << "Unreadable:" << e.what();
            return 3;
        } catch (const Ost::SpkReadError &e) {
            qCritical().noquote() << "Measurement unreadable:" << e.what();
            return 3;
        } catch (const Ost::MeasurementInconsistency &e) {
            qCritical().noquote() << "Measurement unreadable:" << e.what();
            return 3;
        } catch (const Ost::Exception &e) {
            // The build's tasks hand the measurement readers' errors on as Ost::Exception with their text.
            qCritical().noquote() << "Measurement unreadable:" << e.what();
            return 3;
        }
    }

    QStringList systemIds;
    for (const WbxId &id : library.packageInfo(wbxId).systemIds)
        systemIds.append(id.toString());
    std::sort(systemIds.begin(), systemIds.end());
    // A system that does not build ends the validation before the file lists are compared.
    if (const int result = checkSystemsBuild(packageFile, wbxId, systemIds, repository))
        return result;

    const QStringList referencedList = library.referencedFiles(wbxId);
    const QStringList zipList = library.listZipFiles(wbxId);
    const QStringList extraList = Tav::SpeakerLibrary::packageExtraFiles();
    const QSet<QString> referenced(referencedList.cbegin(), referencedList.cend());
    const QSet<QString> contained(zipList.cbegin(), zipList.cend());
    const QSet<QString> extra(extraList.cbegin(), extraList.cend());
    // With a and b referenced, b, c and d in the zip and d among the permitted extras, a is
    // reported missing and c unnecessary. Neither finding changes the result.
    const QStringList missing = sortedList(referenced - contained);
    if (!missing.isEmpty())
        qWarning() << "The following files seem to be missing from the WBX:" << missing;
    const QStringList unnecessary = sortedList(contained - referenced - extra);
    if (!unnecessary.isEmpty())
        qWarning() << "There seem to be unnecessary files in the WBX:" << unnecessary;
    qDebug() << "WBX Validation successful!";
    return 0;
}

namespace {

// The working folder's name, which the package files take in the current folder.
QString packageName(const QString &workingFolder)
{
    // cleanPath drops a trailing slash, after which fileName would be empty: "wbx_forge/box/"
    // gives "box". Blanks around the name are dropped as well.
    return QFileInfo(QDir::cleanPath(QFileInfo(workingFolder).absoluteFilePath())).fileName().trimmed();
}

} // namespace

QString forgedPackagePath(const QString &workingFolder)
{
    // Resolved against the current folder at the time of the call, so it matches forgeWbx only
    // while that folder stays the same.
    return QFileInfo(packageName(workingFolder) + QLatin1Char('.') + packageSuffix).absoluteFilePath();
}

int forgeWbx(const QString &workingFolder, const Ost::DeviceConfigRepo &repository, QString *failure)
{
    const QString name = packageName(workingFolder);
    // Each stage has its own suffix, so a package that is not yet checked never bears the final
    // one: "box.building" becomes "box.validating", then "box.wbx" or "box.broken".
    const QString building = name + QStringLiteral(".building");
    const QString validating = name + QStringLiteral(".validating");
    const QString valid = name + QLatin1Char('.') + packageSuffix;
    const QString broken = name + QStringLiteral(".broken");
    // Logs the line and hands it to the caller. The two rename failures below set the text
    // directly instead, because moveWithBackup has already logged them.
    const auto fail = [failure](const QString &line) {
        qCritical().noquote() << line;
        if (failure)
            *failure = line;
    };

    // Cut short, the forge leaves no unfinished package; an earlier one of the name stays as it was.
    const auto stopped = [&fail](const Ost::StopRequested &e, const QString &unfinished) {
        // The name is empty when the stop came before this run wrote anything, so nothing is
        // removed then.
        if (!unfinished.isEmpty())
            QFile::remove(unfinished);
        fail(QString::fromUtf8(e.what()));
        return e.exitCode();
    };

    if (Ost::stopSignal() != 0)
        return stopped(Ost::StopRequested(QStringLiteral("Stopped before building %1").arg(building)),
                       QString());
    // The stop handler comes first: a stop removes the half-written file and returns its own exit
    // code, where other failures return 2.
    try {
        buildWbx(workingFolder, building);
    } catch (const Ost::StopRequested &e) {
        return stopped(e, building);
    } catch (const Ost::Exception &e) {
        fail(QStringLiteral("Failed building WBX: ") + QString::fromUtf8(e.what()));
        return 2;
    } catch (const std::exception &e) {
        fail(QStringLiteral("Caught exception: ") + QString::fromUtf8(e.what()));
        return 2;
    }
    if (Ost::stopSignal() != 0)
        return stopped(Ost::StopRequested(QStringLiteral("Stopped before validating %1").arg(building)),
                       building);
    if (!moveWithBackup(building, validating)) {
        if (failure)
            *failure = QStringLiteral("Failed renaming %1 to %2").arg(building, validating);
        return 2;
    }

    // Starts as failed, so an exception out of validateWbx keeps 3 and the package still goes on
    // to be renamed as broken.
    int result = 3;
    try {
        result = validateWbx(validating, repository);
    } catch (const Ost::StopRequested &e) {
        return stopped(e, validating);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Caught exception: ") + QString::fromUtf8(e.what()));
    }
    // Last point at which a stop discards the package; once the rename below has begun, the run
    // goes on to its normal result.
    if (Ost::stopSignal() != 0)
        return stopped(Ost::StopRequested(QStringLiteral("Stopped after validating %1").arg(validating)),
                       validating);
    // Keeps the more exact text that the exception handler above may have stored.
    if (result != 0 && failure && failure->isEmpty())
        *failure = QStringLiteral("Validation of %1 failed").arg(validating);
    const QString target = result == 0 ? valid : broken;
    if (!moveWithBackup(validating, target)) {
        if (failure)
            *failure = QStringLiteral("Failed renaming %1 to %2").arg(validating, target);
        // A package that passed but could not take its name also ends with 3, since no valid file
        // stands under the expected path.
        return 3;
    }
    return result;
}

namespace {

// The folders of one copied tree, resolved, with the entry that reached each.
using ReachedFolders = QHash<QString, QString>;

// A symbolic link is followed only when it leads to an existing entry inside the tree's root.
void checkLink(const QString &root, const QFileInfo &link)
{
    // canonicalFilePath is empty when the link's target does not exist. The comparison below needs
    // the root in canonical form too, which copyDirectory provides.
    const QString target = link.canonicalFilePath();
    if (target.isEmpty())
        throw Ost::Exception(QStringLiteral("Link %1 leads nowhere").arg(link.filePath()));
    if (!isOrContains(root, target))
        throw Ost::Exception(
            QStringLiteral("Link %1 leads out of %2 to %3").arg(link.filePath(), root, target));
}

// Copies one level: first its links are checked, then its folders are descended into, then its
// files are copied. The table of reached folders is shared by the whole recursion and keeps its
// entries, so it also notices a folder met again in a different branch.
void copyTree(const QString &root, const QString &source, const QString &destination, bool overwrite,
              ReachedFolders &reached)
{
    const QDir from(source);
    const QDir to(destination);
    // Broken links are listed only with the system entries.
    const QFileInfoList entries =
        from.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Done in a loop of its own, so a bad link stops the copy before anything of this level is
    // written.
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            checkLink(root, entry);
    }
    for (const QFileInfo &sub : entries) {
        if (!sub.isDir())
            continue;
        // A folder reached twice is a loop (a link to the folder itself or above it), or a link that would
        // copy a folder again, and again for every further link on the way: the copy could grow without end.
        const QString resolved = sub.canonicalFilePath();
        // A folder and a link to it have the same canonical path. The listing is unsorted, so
        // either may come first; the message names the current entry if it is the link, otherwise
        // the earlier one.
        const auto earlier = reached.constFind(resolved);
        if (earlier != reached.constEnd())
            throw Ost::Exception(QStringLiteral("Link %1 leads back into %2")
                                     .arg(sub.isSymLink() ? sub.filePath() : earlier.value(), resolved));
        reached.insert(resolved, sub.filePath());
        const QString target = to.filePath(sub.fileName());
        // Created before descending, so empty folders appear in the copy as well.
        QDir().mkpath(target);
        copyTree(root, sub.filePath(), target, overwrite, reached);
    }
    for (const QFileInfo &file : entries) {
        // Other system entries (pipes, sockets, devices) are no part of a package.
        if (!file.isFile())
            continue;
        // A balloon folder holds thousands of measurements.
        Ost::stopIfRequested(QStringLiteral("Stopped while copying %1").arg(file.filePath()));
        // A link to a file arrives as a regular file under the link's name, with the target's
        // content.
        const QString target = to.filePath(file.fileName());
        // QFile::copy refuses an existing target, so it has to be removed first; without overwrite
        // that refusal becomes the exception below.
        if (overwrite && QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::copy(file.filePath(), target))
            throw Ost::Exception(QStringLiteral("File %1 could not be copied").arg(file.filePath()));
    }
}

} // namespace

// The destination must exist already, as only folders below it are created here.
void copyDirectory(const QString &source, const QString &destination, bool overwrite)
{
    const QDir from(source);
    if (!from.exists())
        throw Ost::Exception(QStringLiteral("Source %1 not found").arg(from.absolutePath()));
    const QString root = QFileInfo(from.absolutePath()).canonicalFilePath();
    // The root is entered beforehand, so a link inside the tree that leads back to it is
    // recognised as a loop at the first encounter.
    ReachedFolders reached{{root, from.absolutePath()}};
    copyTree(root, from.absolutePath(), destination, overwrite, reached);
}

bool moveWithBackup(const QString &source, const QString &target)
{
    const ForgeFileOperations &operations = fileOperations();
    // exists is false for a link whose target is gone, yet such a link still occupies the name.
    const auto taken = [](const QString &path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    };
    if (taken(target)) {
        // Takes the first free name: with "box.wbx (old)" and "box.wbx (old 1)" present, the
        // backup becomes "box.wbx (old 2)". Earlier backups are left alone.
        QString backup = target + QStringLiteral(" (old)");
        for (int n = 1; taken(backup); ++n)
            backup = target + QStringLiteral(" (old %1)").arg(n);
        // When this fails nothing has moved: source and target both keep their names.
        if (!operations.rename(target, backup)) {
            qCritical().noquote() << QStringLiteral("Failed renaming %1 to %2").arg(target, backup);
            return false;
        }
    }
    // The target name is free by now, which the rename operation requires.
    if (!operations.rename(source, target)) {
        qCritical().noquote() << QStringLiteral("Failed renaming %1 to %2").arg(source, target);
        return false;
    }
    return true;
}

QStringList balloonDirectories(const QString &definitionFile)
{
    return balloonDirectories(Ost::readJsonFile(definitionFile, Tav::maxDefinitionEntryBytes));
}

QStringList balloonDirectories(const Ost::JpObject &definition)
{
    const Ost::JpArray measurements = Ost::jsonArray(definition, QStringLiteral("measurements"));
    QStringList folders;
    for (int i = 0; i < measurements.array.size(); ++i) {
        const QJsonValue value = measurements.array.at(i);
        // Measurements without the key need no folder and are skipped; where the key is present,
        // its value goes through jsonString and checkSpkDir.
        if (!value.isObject() || !value.toObject().contains(QStringLiteral("spk_dir")))
            continue;
        // The entry's index goes into the path, so the reader knows which measurement it is
        // dealing with.
        const Ost::JpObject measurement{value.toObject(), measurements.path.child(i)};
        const QString folder = Ost::jsonString(measurement, QStringLiteral("spk_dir"));
        checkSpkDir(folder);
        folders.append(folder);
    }
    return folders;
}

void checkSpkDir(const QString &spkDir)
{
    // Cleaning first settles inner steps upwards: "a/../b" becomes "b" and passes, while
    // "a/../../b" becomes "../b" and is refused. Whole parts are compared, so a name such as
    // "a..b" is allowed.
    const QString cleaned = QDir::cleanPath(spkDir);
    if (QDir::isAbsolutePath(cleaned) || cleaned.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw Ost::Exception(QStringLiteral("Invalid spk_dir %1").arg(spkDir));
}

QString directoryFromEnvironment(const char *variable)
{
    if (!qEnvironmentVariableIsSet(variable))
        throw Ost::Exception(
            QStringLiteral("Please define %1 before running.").arg(QString::fromLatin1(variable)));
    // Returned as set; a relative value is therefore taken from the current folder when the caller
    // makes a QDir of it.
    return qEnvironmentVariable(variable);
}

void writeEnciphered(const QString &source, const QString &destination)
{
    QByteArray plain;
    QString why;
    // The source is read completely before the destination is opened, so an unreadable source
    // leaves an existing destination untouched.
    if (!Ost::tryReadOutsideFile(source, Ost::maxPresetFileBytes, &plain, &why))
        throw Ost::Exception(QStringLiteral("Failed opening %1 for reading: it %2").arg(source, why));
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Ost::Exception(
            QStringLiteral("Failed opening %1 for writing: %2").arg(destination, out.errorString()));
    const QByteArray enciphered = Ost::encryptPreset(plain, Ost::presetKeyText());
    // QFile buffers its writes, so a full disk may show only at the flush; testing the byte count
    // alone could miss it.
    if (out.write(enciphered) != enciphered.size() || !out.flush())
        throw Ost::Exception(
            QStringLiteral("Failed opening %1 for writing: %2").arg(destination, out.errorString()));
}

} // namespace Zos
