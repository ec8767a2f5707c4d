// Selecting a project's presets deciphers, parses, checks and accounts every row. For crossover presets the
// accounting also looks for another row of the same identity, a walk over every pair of rows: with each row's
// identity read once per select, the walks (DuplicateWalks) should cost at most a tenth of the select of the
// same rows (Select/4000).

#include "core/preset/dpreset.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/dspresources.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills a temporary SQLite project with presets of one type, then times two things on the list
// model over it: the whole select, and the duplicate search on rows already selected. Project does
// the setup in its constructor and holds the directory, the connection name and the model, so a
// benchmark makes one before its loop and its teardown falls after it. The application and the
// repository are static, made by the first Project and shared by later ones.
constexpr int kRows = 500;

struct Project
{
    explicit Project(int presetTypeId)
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as the
        // application does.
        static int argc = 1;
        static char name[] = "ost_presets_bench";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        static Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
        // The name depends on the type alone, so two Projects of one type must not be alive
        // together: addDatabase would replace the first one's connection.
        connection = QStringLiteral("bench_%1").arg(presetTypeId);
        {
            // The inner block ends the local db and query handles with the setup, since
            // removeDatabase needs every handle of the connection gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath(QStringLiteral("p.kyrp")));
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("CREATE TABLE presets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, xml "
                                      "TEXT NOT NULL, pos INTEGER);"));
            std::unique_ptr<Ost::DPreset> preset(repository.createPreset(presetTypeId));
            // One transaction around all the inserts spares SQLite a commit to disk for every row.
            db.transaction();
            query.prepare(QStringLiteral("INSERT INTO presets (name, xml, pos) VALUES (?, ?, ?);"));
            for (int i = 0; i < kRows; ++i) {
                // For type 4000 each row gets its own preset-id, 0 to 499. For other types the
                // preset stays unchanged and only name and pos differ.
                if (presetTypeId == 4000)
                    preset->item(Ost::TIAddr{"device", "speaker-meta", "preset-id"})
                        ->setValue(QString::number(i));
                // Values are bound by position, so the three calls must keep the order name, xml,
                // pos.
                query.addBindValue(QStringLiteral("p%1").arg(i));
                query.addBindValue(Ost::encryptPreset(preset->toXml(), Ost::presetKeyText()));
                query.addBindValue(i);
                query.exec();
            }
            db.commit();
            list = std::make_unique<Tav::PresetListSqlModel>(QStringLiteral("presets"), &repository, nullptr,
                                                             nullptr, db);
        }
    }
    ~Project()
    {
        // The model was handed a database handle, so it goes first; then the connection is closed,
        // and only then can its name be removed.
        list.reset();
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }

    QTemporaryDir dir;
    QString connection;
    std::unique_ptr<Tav::PresetListSqlModel> list;
};

void Select(benchmark::State &state)
{
    Project project(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(project.list->select());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(Select)->Arg(6500)->Arg(4000)->Unit(benchmark::kMillisecond);

void DuplicateWalks(benchmark::State &state)
{
    Project project(4000);
    // Selected once before the loop, so that only the walks over loaded rows are timed.
    project.list->select();
    for (auto _ : state) {
        int found = 0;
        for (int row = 0; row < project.list->presetRowCount(); ++row)
            found += Tav::DspResourceSet(project.list->cachedPreset(row), project.list.get(), row)
                         .hasDuplicateXoverPreset();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(DuplicateWalks)->Unit(benchmark::kMillisecond);

} // namespace
