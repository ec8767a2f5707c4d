#pragma once

// The package forge: fills a working folder below a "wbx_forge" folder from the source layout named by the
// environment ("SPEAKERLIBDIR", "BALLOONDIR"), zips it into a speaker-definition package in the current
// folder, loads that package as the speaker library does and leaves it as "<name>.wbx" or "<name>.broken".
// Earlier packages of the name are kept as "<name>.wbx (old)", "(old 1)", ... GUI thread only.

#include "core/preset/jsonreaders.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Ost {
class DeviceConfigRepo;
}

namespace Zos {

// The file operations whose failures the forge must report; tests replace them, since a test running as root
// cannot make the real ones fail.
struct ForgeFileOperations
{
    // Renames a file or folder; refuses an existing target.
    std::function<bool(const QString &from, const QString &to)> rename;
    // Zips the folder with its sub-folders into the file, entries named relative to the folder.
    std::function<bool(const QString &zipFile, const QString &folder)> compressFolder;
};
ForgeFileOperations defaultForgeFileOperations();
// Process-wide; the default operations until replaced.
void setForgeFileOperations(const ForgeFileOperations &operations);

// 0 package built and valid, 2 building failed, 3 the package did not pass validation, 128 + N when signal N
// asked the program to stop before the package took its name (Ost::stopSignal): no unfinished package stays.
// failure, when given, gets the line that says why the forge did not end with 0.
int forgeWbx(const QString &workingFolder, const Ost::DeviceConfigRepo &repository,
             QString *failure = nullptr);
// The absolute path of the package that forgeWbx leaves for the working folder when it ends with 0.
QString forgedPackagePath(const QString &workingFolder);
// Throws Ost::Exception.
void buildWbx(const QString &workingFolder, const QString &targetFile);
// 0 or 3; throws Ost::StopRequested after a stop request, between the builds it checks.
int validateWbx(const QString &packageFile, const Ost::DeviceConfigRepo &repository);
// Throws Ost::Exception; without overwrite an existing destination file is an error.
void copyDirectory(const QString &source, const QString &destination, bool overwrite);
// Keeps an existing target under a backup name; false (after a critical line naming both paths) when a rename
// failed.
bool moveWithBackup(const QString &source, const QString &target);
// The "spk_dir" values of the definition's measurements, in order, duplicates included; each is checked
// (checkSpkDir). Throws Ost::ConfigurationError and its members.
QStringList balloonDirectories(const QString &definitionFile);
QStringList balloonDirectories(const Ost::JpObject &definition);
// A balloon folder is a relative path that stays below its base: throws "Invalid spk_dir %1" otherwise.
void checkSpkDir(const QString &spkDir);
// Throws "Please define %1 before running." when the variable is not set.
QString directoryFromEnvironment(const char *variable);
// Throws Ost::Exception.
void writeEnciphered(const QString &source, const QString &destination);

// The absolute path with the symbolic links of its existing part resolved and the rest cleaned.
QString resolvedPath(const QString &path);
// Throws unless the working folder may be emptied: below a "wbx_forge" folder and not holding the current,
// the home or a source folder.
void checkWorkingFolder(const QString &resolvedWorkingFolder);

} // namespace Zos
