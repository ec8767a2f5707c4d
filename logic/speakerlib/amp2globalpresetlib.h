#pragma once

// An extra preset library of a package: ready presets for one DSP type, shipped as preset files inside the
// package zip. Its index file keeps only a change log; the current list is the log replayed from its first
// version to its last. Checksums are carried, not verified. Built on the library's thread.

#include "core/preset/jsonreaders.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

namespace Ost {
class DPreset;
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {

class Amp2GlobalPresetLib
{
public:
    struct Change
    {
        enum Type
        {
            Add = 0,
            Remove = 1,
            Replace = 2
        };
        QString fnam;
        Type type = Add;
        QString checksum;
        QString id;
        QString newId; // empty: the id stays
    };

    struct ChangelogEntry
    {
        int libVersion = 0;
        QVector<Change> changes;
        QStringList description;
    };

    struct Preset
    {
        QString fnam;
        QString checksum;
        QString id;
    };

    class Index
    {
    public:
        // Reads and replays the change log; throws Ost::ConfigurationError (and its JSON-path form).
        explicit Index(const Ost::JpObject &object);

        QStringList presetFileNames() const;

        QVector<ChangelogEntry> changelog;
        QVector<Preset> presets; // the current list
    };

    // Reads the entry, the index file and every current preset from the package zip; throws
    // Ost::ConfigurationError. The repository must outlive the library.
    Amp2GlobalPresetLib(const Ost::JpObject &object, const QString &packageFile,
                        const Ost::DeviceConfigRepo *repository);
    ~Amp2GlobalPresetLib();

    // The zip entry of a preset file named in the index.
    QString entryName(const QString &fileName) const;
    // The entries of the current presets, in order, then the index file.
    QStringList referencedFiles() const;

    int dspTypeId = 0;
    QSet<quint16> modelIds;
    QString packageFile;
    QString indexFile;
    QDir indexDir;
    std::unique_ptr<Index> index;
    std::vector<std::unique_ptr<Ost::DPreset>> presets; // in the order of the current list
};

} // namespace Tav
