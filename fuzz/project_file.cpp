// Project files as the designer opens them: the identity read through a read-only open, then a load into the
// working project, whose lists are read back (stored .spk blobs included). A load must leave nothing
// attached, and a refused one must leave the working project readable.
//
// The seed corpus is made by fuzz/corpus/project_file.py.

#include "core/preset/deviceconfigrepo.h"
#include "fuzz/fuzzinput.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>
#include <utility>

namespace {

class NoRepo : public Ost::DeviceConfigRepo
{
public:
    Ost::PresetDescription *description(int) const override { return nullptr; }
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId) const override { return nullptr; }
};

struct Working
{
    Working()
    {
        if (!dataHome.isValid())
            abort();
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        manager = Tav::DbManager::openWorkingProject(&repo, nullptr);
        if (manager->fileState() != Tav::DbManager::Okay)
            abort();
    }

    QTemporaryDir dataHome{OstFuzz::scratchPath() + QStringLiteral("/ostfuzz-XXXXXX")};
    NoRepo repo;
    std::unique_ptr<Tav::DbManager> manager;
};

Working &working()
{
    static Working w;
    return w;
}

// The stored rows of both lists. The first list's row 0 is its built-in flat measurement, the same for every
// input: its onset (an inverse FFT) would cost more than all the rest of an input.
void readLists(Tav::DbManager &manager)
{
    const std::pair<Tav::MeasurementListModel *, int> lists[] = {{manager.measurementModel(), 1},
                                                                 {manager.extraMeasurementModel(), 0}};
    for (const auto &[list, firstStored] : lists) {
        for (int row = firstStored; row < list->rowCount(); ++row) {
            const int id = list->data(list->index(row, 0)).toInt();
            list->arrivalDelayMs(id);
            list->offsetMs(id);
            list->measurementVoltage(id);
        }
    }
    manager.projectSettings()->deviceConfiguration();
    Tav::DbManager::projectDisplayName(manager.projectSettings(), true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    working();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static OstFuzz::InputFile input(QStringLiteral(".kyrp"));
    const QString &path = input.write(data, size);
    Tav::DbManager::readProjectIdentity(&working().repo, path);

    // A refused load leaves the working project as the last accepted one left it: only the checks below run
    // then, the lists being those already read.
    Tav::DbManager &manager = *working().manager;
    const bool loaded = manager.load(path);
    if (loaded)
        manager.refreshModels();
    QSqlQuery attached(manager.database());
    attached.exec(QStringLiteral("SELECT count(*) FROM pragma_database_list;"));
    if (!attached.next() || attached.value(0).toInt() != 1)
        abort();
    attached.finish();
    if (Tav::DbManager::checkIntegrity(manager.database()) != Tav::DbManager::Okay)
        abort();
    if (loaded)
        readLists(manager);
    return 0;
}
