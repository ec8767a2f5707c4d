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

    QTemporaryDir dataHome;
    NoRepo repo;
    std::unique_ptr<Tav::DbManager> manager;
};

Working &working()
{
    static Working w;
    return w;
}

void readLists(Tav::DbManager &manager)
{
    for (Tav::MeasurementListModel *list :
         {static_cast<Tav::MeasurementListModel *>(manager.measurementModel()),
          manager.extraMeasurementModel()}) {
        for (int row = 0; row < list->rowCount(); ++row) {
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

    Tav::DbManager &manager = *working().manager;
    manager.load(path);
    manager.refreshModels();
    QSqlQuery attached(manager.database());
    attached.exec(QStringLiteral("SELECT count(*) FROM pragma_database_list;"));
    if (!attached.next() || attached.value(0).toInt() != 1)
        abort();
    attached.finish();
    if (Tav::DbManager::checkIntegrity(manager.database()) != Tav::DbManager::Okay)
        abort();
    readLists(manager);
    return 0;
}
