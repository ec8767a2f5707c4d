// The import dialog's verdict on highlighted files, written as real project files and changed with sqlite3.

#include "ui/designer/presetimportdialog.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/presetutils.h"
#include "tests/ui/editing/projectfixture.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

class PresetImport : public OstTest::ProjectTest
{
protected:
    // A copy of the working project with its settings changed by the statement.
    QString projectFile(const QString &name, const QString &sql)
    {
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(database->saveAs(path));
        if (!sql.isEmpty())
            OstTest::sqliteShell(path, sql);
        return path;
    }
    QTemporaryDir m_files;
};

QPushButton *openButton(const PresetImportDialog &dialog)
{
    auto *box = dialog.fileBrowser()->findChild<QDialogButtonBox *>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

} // namespace

TEST_F(PresetImport, JudgesTheHighlightedFile)
{
    ASSERT_TRUE(database->projectSettings()->setValue(QStringLiteral("device_type_id"), 141));
    addPreset(QStringLiteral("one"), 6500, 2);
    addPreset(QStringLiteral("two"), 6500, 1);
    const QString same = projectFile(QStringLiteral("same.kyrp"), {});
    const QString family = projectFile(QStringLiteral("family.KYRP"),
                                       QStringLiteral("UPDATE project_settings SET device_type_id = 128;"));
    const QString other = projectFile(QStringLiteral("other.kyrp"),
                                      QStringLiteral("UPDATE project_settings SET device_type_id = 134;"));
    const QString newer = projectFile(QStringLiteral("newer.kyrp"),
                                      QStringLiteral("UPDATE project_settings SET file_version = 9;"));
    const QString wrongSuffix = projectFile(QStringLiteral("same.db"), {});
    QDir(m_files.path()).mkdir(QStringLiteral("folder.kyrp"));

    PresetImportDialog dialog(&OstTest::builtInRepository(), 141, m_files.path());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import Presets from Project..."));
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 480));
    auto *info = dialog.findChild<QLabel *>();
    auto *list = dialog.findChild<QListView *>();
    ASSERT_TRUE(info && list);

    const QString current = Tav::deviceTypeName(141);
    const QString heads = QStringLiteral("<h3>Current Project Type</h3>%1<h3>Selected Project Type</h3>%2");
    struct Case
    {
        QString path;
        PresetImportDialog::ImportState state;
        QString text;
        bool listVisible;
    };
    const Case cases[] = {
        {m_files.filePath(QStringLiteral("folder.kyrp")), PresetImportDialog::NoProjectFile,
         "<p>Please select a Designer Project File to the left.</p>", false},
        {wrongSuffix, PresetImportDialog::NoProjectFile,
         "<p>Please select a Designer Project File to the left.</p>", false},
        {m_files.filePath(QStringLiteral("gone.kyrp")), PresetImportDialog::CannotOpen,
         "<p>I cannot open this file.</p>", false},
        {newer, PresetImportDialog::NotReadable, "<p>This file is not in a format that I can read.</p>",
         false},
        {other, PresetImportDialog::OtherFamily,
         heads.arg(current, Tav::deviceTypeName(134)) + "<p>Presets cannot be imported from this project, as "
                                                        "it belongs to an incompatible device type</p>",
         true},
        {family, PresetImportDialog::SameFamily,
         heads.arg(current, Tav::deviceTypeName(128)) +
             "<p>Selected presets will on import be converted.</p>",
         true},
        {same, PresetImportDialog::SameType, "<p>The presets selected below will be imported:</p>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialog.onCurrentFileChanged(c.path);
        QCoreApplication::processEvents();
        const bool importable = c.state >= PresetImportDialog::SameFamily;
        EXPECT_EQ(dialog.state(), c.state);
        EXPECT_EQ(info->text(), c.text);
        EXPECT_EQ(list->isVisibleTo(&dialog), c.listVisible);
        EXPECT_EQ(list->isEnabled(), importable);
        EXPECT_EQ(list->model() != nullptr, importable);
        ASSERT_TRUE(openButton(dialog));
        EXPECT_EQ(openButton(dialog)->isEnabled(), importable);
        if (importable) {
            ASSERT_EQ(list->model()->rowCount(), 2);
            EXPECT_EQ(list->modelColumn(), Tav::PresetListSqlModel::nameColumn);
            const auto *presets = dialog.sourceDatabase()->presetListModel();
            EXPECT_EQ(dialog.selectedPresetIds(), (QSet<int>{presets->idAt(0), presets->idAt(1)}));
        } else {
            EXPECT_TRUE(dialog.selectedPresetIds().isEmpty());
        }
    }
    list->selectionModel()->clearSelection();
    EXPECT_TRUE(dialog.selectedPresetIds().isEmpty());
}

TEST_F(PresetImport, CollectsTheMeasurementsOfThePresets)
{
    auto first = OstTest::builtInPreset(6500, 3);
    first->setValue(TIAddr{"device", "output", 0, "measurement-id"}, 4);
    first->setValue(TIAddr{"device", "output", 2, "measurement-id"}, 6);
    auto second = OstTest::builtInPreset(6500, 1);
    second->setValue(TIAddr{"device", "output", 0, "measurement-id"}, 5);
    for (const Ost::DPreset *p : {first.get(), second.get()}) {
        ASSERT_TRUE(manager.presets->appendEmptyRow());
        ASSERT_TRUE(manager.presets->insertPreset(QStringLiteral("p"), *p));
    }
    const int a = manager.presets->idAt(0);
    const int b = manager.presets->idAt(1);
    EXPECT_EQ(collectMeasurementIds({a}, {9}, manager.presets), (QSet<int>{4, 6, 9}));
    EXPECT_EQ(collectMeasurementIds({a, b}, {}, manager.presets), (QSet<int>{4, 5, 6}));
    EXPECT_EQ(collectMeasurementIds({}, {1}, manager.presets), QSet<int>{1});
}

TEST_F(PresetImport, ImportsTheRowsTheListShowsSelected)
{
    ASSERT_TRUE(database->projectSettings()->setValue(QStringLiteral("device_type_id"), 141));
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        addPreset(QString::fromLatin1(name), 6500, 2);
    const QString source = projectFile(QStringLiteral("source.kyrp"), {});

    PresetImportDialog dialog(&OstTest::builtInRepository(), 141, m_files.path());
    dialog.onCurrentFileChanged(source);
    auto *list = dialog.findChild<QListView *>();
    ASSERT_TRUE(list && list->model());
    const auto *presets = dialog.sourceDatabase()->presetListModel();
    ASSERT_EQ(presets->rowCount(), 3);
    // What a click on a row of the list does: toggle the shown column's index of that row.
    const auto clickOff = [&](int row) {
        list->selectionModel()->select(list->model()->index(row, list->modelColumn()),
                                       QItemSelectionModel::Deselect);
    };
    clickOff(1);
    clickOff(2);
    EXPECT_EQ(dialog.selectedPresetIds(), QSet<int>{presets->idAt(0)});
    clickOff(0);
    EXPECT_TRUE(dialog.selectedPresetIds().isEmpty());
}
