/*
 * Builds definition files on disk and opens the scenario against them. A working project is filled
 * with presets and exported to a target path, which is either the installed amplifier folder or a
 * speaker package. During setup the definitions are written first, then the DSP library is created
 * on that folder, then the scenario manager is reopened with a pointer to the library. Teardown
 * runs the other way round.
 */
#pragma once

// The speaker-system scenario opened again with a DSP library whose installed folder holds definitions
// written as the definition export writes them.

#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/speakerlib/dsplibrary.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <functional>

namespace OstTest {

// Deriving from the library lets this struct name the protected member. The resulting member
// pointer belongs to the base class and so works on any SpeakerLibrary object.
struct PackageTables : Tav::SpeakerLibrary
{
    static QMap<QString, Tav::SpeakerLibrary::WbxEntry> &packages(Tav::SpeakerLibrary &library)
    {
        return library.*(&PackageTables::m_packages);
    }
};

class AmplifierScenarioTest : public SpeakerSystemTest
{
protected:
    using PresetEdit = std::function<void(Ost::DPreset &)>;

    void SetUp() override
    {
        SpeakerSystemTest::SetUp();
        // A fatal assertion in the base setup returns from that function alone, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        writeDefinitions();
        dspLibrary =
            std::make_unique<Tav::DspLibrary>(&builtInRepository(), QDir(path("prog")), QDir(path("data")));
        reopen();
    }
    // The order matters: the database handle goes before the manager that owns the connection,
    // pending deferred deletions run next, and the DSP library goes last because the manager was
    // opened with a pointer to it.
    void TearDown() override
    {
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dspLibrary.reset();
        m_working.reset();
        SpeakerSystemTest::TearDown();
    }
    // Definitions installed before the library reads its folder.
    virtual void writeDefinitions() {}

    void reopen()
    {
        // Drops the fixture's own handle and the old manager, and runs deferred deletions, before
        // the scenario is opened a second time.
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager = Tav::ScenarioDbManager::open(&builtInRepository(), dspLibrary.get(), libraryModel.get());
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        // Handle, path and device model are fetched again, as the former ones belonged to the
        // manager just destroyed.
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
    }

    // An installed definition of the identity holding presets of the type, one per name, each changed by the
    // edit with its row number.
    void installDefinition(int vendorId, int deviceTypeId, int modelId, int presetType,
                           const QStringList &names,
                           const std::function<void(Ost::DPreset &, int)> &edit = {})
    {
        // The folder name is made of padded hexadecimal numbers: vendor 3, device type 176 and
        // model 1 give 0x03_00b0_0001.
        writeDefinition(path(QString("data/amp_library/0x%1_%2_%3")
                                 .arg(vendorId, 2, 16, QChar('0'))
                                 .arg(deviceTypeId, 4, 16, QChar('0'))
                                 .arg(modelId, 4, 16, QChar('0'))),
                        vendorId, deviceTypeId, modelId, presetType, names, edit);
    }
    // A package of the speaker library whose preset database holds a crossover preset of each preset id, all
    // of speaker component "sc" in product line "pl".
    void addXoverPackage(const QString &wbxId, const QStringList &presetIds)
    {
        const QString target = path("packages/" + wbxId + ".ddd");
        // Each preset id also serves as preset name, so the row number passed to the edit picks
        // the matching id.
        writeDefinition(target, 3, 176, 1, 4000, presetIds, [&presetIds](Ost::DPreset &preset, int row) {
            const Ost::TIAddr meta{"device", "speaker-meta"};
            preset.setValue(meta.child("preset-id"), presetIds.at(row));
            preset.setValue(meta.child("speaker-component-id"), QString("sc"));
            preset.setValue(meta.child("product-line-id"), QString("pl"));
        });
        std::shared_ptr<Tav::DbManager> presetDb = Tav::DbManager::openReadOnly(&builtInRepository(), target);
        ASSERT_TRUE(presetDb && presetDb->presetListModel());
        // The index operator creates the package entry if the id is new. Only its preset database
        // is set.
        PackageTables::packages(*speakers)[wbxId].presetDb = presetDb;
    }
    void writeDefinition(const QString &target, int vendorId, int deviceTypeId, int modelId, int presetType,
                         const QStringList &names, const std::function<void(Ost::DPreset &, int)> &edit)
    {
        m_working.reset();
        m_working = Tav::DbManager::openWorkingProject(&builtInRepository(), nullptr);
        ASSERT_TRUE(m_working->projectSettings()->setValues({{"device_type_id", deviceTypeId},
                                                             {"vendor_id", vendorId},
                                                             {"model_id", modelId},
                                                             {"model_name", "Amp"},
                                                             {"revision", 1}}));
        QSqlQuery clear(m_working->database());
        // Removes whatever presets a new working project starts with, so the export holds just the
        // given names. The models must be refreshed to notice this direct SQL change.
        ASSERT_TRUE(clear.exec("DELETE FROM presets;"));
        m_working->refreshModels();
        Tav::PresetListSqlModel *presets = m_working->presetListModel();
        for (int row = 0; row < names.size(); ++row) {
            std::unique_ptr<Ost::DPreset> preset(builtInRepository().createPreset(presetType));
            ASSERT_TRUE(preset);
            if (edit)
                edit(*preset, row);
            // The row has to exist before the preset is inserted, hence two steps for each name.
            ASSERT_TRUE(presets->appendEmptyRow());
            ASSERT_TRUE(presets->insertPreset(names.at(row), *preset));
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        // An export result of 0 means success.
        ASSERT_EQ(m_working->exportDdd(target, false, true), 0);
        m_working.reset();
    }

    std::unique_ptr<Tav::DspLibrary> dspLibrary;

private:
    // Empty between calls. If an assertion leaves writeDefinition early, the next call or TearDown
    // closes the project.
    std::unique_ptr<Tav::DbManager> m_working;
};

} // namespace OstTest
