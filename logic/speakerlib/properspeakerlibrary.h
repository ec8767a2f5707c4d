#pragma once

// The speaker library of the application: the packages installed in the user's folder "speaker_library" below
// the data directory, then those of the built-in resource folder when it exists. Every file of those folders is a
// candidate; unsupported and duplicate packages are skipped, and a package that fails is logged and skipped, so one
// bad file never stops the scan. GUI thread only.

#include "logic/speakerlib/speakerlibrary.h"

#include <QDir>
#include <QStringList>

#include <optional>

namespace Tav {

class ProperSpeakerLibrary : public SpeakerLibrary
{
    Q_OBJECT

public:
    // Creates the package folder when it is missing; ends the program when it cannot. Loads nothing. The
    // repository may be null and must outlive the library.
    ProperSpeakerLibrary(const QDir &dataDir, const Ost::DeviceConfigRepo *repository, QObject *parent = nullptr);
    ~ProperSpeakerLibrary() override;

    // Empties the library and loads every candidate in order; refused (a warning) while a load runs.
    void scanPackages();
    // Absolute paths: the user's files by name, then the built-in ones by name.
    QStringList packageFiles() const;
    static std::optional<QDir> builtInPackageDir();
    // Never throws for what a package holds.
    void loadPackage(const QString &path);

    const QDir &packageDir() const { return m_packageDir; }

protected:
    // The load of one accepted candidate.
    virtual void addPackage(const QString &path) { addWbx(path); }

private:
    QDir m_packageDir;
};

} // namespace Tav
