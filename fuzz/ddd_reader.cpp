// Device-definition databases as the library and the manager read them: a read-only open, the signature check
// (which must never throw) and the crossover presets of its preset list. Seeds: fuzz/corpus/ddd_reader.py.

#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/dddpresetreader.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    static OstFuzz::InputFile input(QStringLiteral(".ddd"));
    const QString &path = input.write(data, size);
    const auto manager = Tav::DbManager::openReadOnly(&repository, path);
    if (manager->fileState() != Tav::DbManager::Okay)
        return 0;
    manager->isSignatureValid();
    try {
        Tav::xoverPresetInfoListFromDb(*manager->presetListModel());
    } catch (const Ost::Exception &) {
        // Duplicates and out-of-range categories are the caller's to refuse.
    }
    return 0;
}
