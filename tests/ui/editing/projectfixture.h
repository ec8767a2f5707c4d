/*
 * Runs tests against a real project database kept in a temporary directory. The fixture points
 * XDG_DATA_HOME there, opens the working project and hands its preset and measurement lists to a
 * stub manager. Tests then append presets, turn a row into the working preset and pass the manager
 * to the tab or dialog under test. The file can also be read through the sqlite3 shell, which
 * checks what was stored without going through the program's own models.
 */
#pragma once

// A real working project on a temporary XDG_DATA_HOME, its preset and measurement lists, and a preset manager
// serving them to the tabs and dialogs.

#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/abstractpresetmanager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace OstTest {

inline QString sqliteShell(const QString &path, const QString &sql)
{
    // The SQL goes in through standard input. Closing the write channel marks its end, which lets
    // the shell finish; without it waitForFinished would run into its 60 s limit.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Drops only the newline that ends the last row, so a single value compares directly and
    // newlines between rows stay.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

class FakePresetManager : public AbstractPresetManager
{
public:
    Ost::DPreset *workingPreset() const override { return working; }
    Tav::PresetListSqlModel *presetList() const override { return presets; }
    Kyr::PresetAddr workingPresetAddr() const override { return address; }
    Tav::SignalFlowSim *signalFlowSim() const override { return nullptr; }
    Tav::MeasurementListModel *measurements() const override { return measurementList; }
    Ost::AmplifierCharacteristic *projectComponent() const override { return nullptr; }
    void afterWorkingPresetSaved(const std::function<void()> &callback) override { callback(); }
    // At once unless told to keep the callback for later.
    void findUnusedMeasurements(const std::function<void(QList<int>)> &callback) override
    {
        if (answerLater)
            pending = callback;
        else
            callback(unused);
    }

    // Borrowed pointers: the fixture owns the objects, and this class deletes none of them.
    Ost::DPreset *working = nullptr;
    Tav::PresetListSqlModel *presets = nullptr;
    Tav::MeasurementListModel *measurementList = nullptr;
    Kyr::PresetAddr address;
    QList<int> unused;
    bool answerLater = false;
    // Filled only while answerLater is set. The test then calls it itself, to play an answer that
    // arrives after other steps.
    std::function<void(QList<int>)> pending;
};

class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // Must come before openWorkingProject, so that the project is looked up under the
        // temporary directory.
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
        // Without an organization, as the program never runs, Qt refuses every write of the settings.
        m_oldOrganization = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
        database = Tav::DbManager::openWorkingProject(&builtInRepository(), nullptr);
        ASSERT_TRUE(database);
        file = database->databaseName();
        manager.presets = database->presetListModel();
        manager.measurementList = database->measurementModel();
    }
    void TearDown() override
    {
        // The database has to close here: m_dir is declared last and so is destroyed first, which
        // would remove the directory under an open database.
        working.reset();
        database.reset();
        QCoreApplication::setOrganizationName(m_oldOrganization);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // Appends a preset of the type with that many outputs (0: the description's default).
    void addPreset(const QString &name, int presetTypeId, int outputs = 0)
    {
        auto preset = builtInPreset(presetTypeId, outputs);
        ASSERT_TRUE(manager.presets->appendEmptyRow());
        ASSERT_TRUE(manager.presets->insertPreset(name, *preset));
    }
    // Row `row` of the list becomes the working preset.
    void takeWorking(int row)
    {
        working = manager.presets->presetAt(row, true);
        ASSERT_TRUE(working);
        manager.working = working.get();
        // The address holds the list row, so it goes stale if rows are moved or removed before it.
        manager.address = Kyr::PresetAddr{nullptr, row};
    }
    QString sqlite(const QString &sql) const { return sqliteShell(file, sql); }

    std::unique_ptr<Tav::DbManager> database;
    std::unique_ptr<Ost::DPreset> working;
    FakePresetManager manager;
    QString file;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    QString m_oldOrganization;
};

} // namespace OstTest
