// The device-parameters dialog on real project files: what it loads, what OK writes (read back with sqlite3),
// and the Amp2 projects that only change the revision.

#include "ui/designer/demodeviceeditordialog.h"

#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/projectsettings.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks DemoDeviceEditorDialog against the two tables it edits, demo_devices and
// project_settings. SetUp() stores known values and builds the dialog, a test then picks the
// device type and calls open(), changes the widgets through field(), and ends with accept() or
// reject(). What reached the project is read back by stored() as SQL output, not through the
// dialog. The last test does without the fixture, because it needs a project file with an older
// table layout.
class DeviceParameters : public OstTest::ProjectTest
{
protected:
    // The base class comes first because the tables belong to its database. The stored row reads
    // "Demo|1|0|1" and the settings "7|0", the starting point the tests compare with. The device
    // type is left to each test.
    void SetUp() override
    {
        OstTest::ProjectTest::SetUp();
        ASSERT_TRUE(database->demoDeviceTable()->setDevice(QStringLiteral("Demo"), true, false, true));
        ASSERT_TRUE(database->projectSettings()->setValues(
            {{QStringLiteral("revision"), 7}, {QStringLiteral("is_standalone"), false}}));
        dialog = std::make_unique<DemoDeviceEditorDialog>(database->demoDeviceTable(), database->projectSettings());
    }
    void TearDown() override
    {
        // The dialog holds pointers to the database's tables, so it has to go before the base
        // class takes the database down.
        dialog.reset();
        OstTest::ProjectTest::TearDown();
    }
    // Looks a widget up by object name and type. ASSERT_TRUE cannot be used in a function that
    // returns a value, so a wrong name is reported by EXPECT_TRUE and the caller gets null.
    template <typename T> T *field(const char *name) const
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Gives one line per row with "|" between the columns: first name, analog2, AES and Dante,
    // then revision and standalone.
    QString stored() const
    {
        return sqlite("SELECT name, has_analog2, has_aes, has_dante FROM demo_devices;"
                      "SELECT revision, is_standalone FROM project_settings;");
    }

    std::unique_ptr<DemoDeviceEditorDialog> dialog;
};

} // namespace

TEST_F(DeviceParameters, LoadsTheTablesAndWritesAllSixValuesOnOk)
{
    // The dialog was built before this type was set, so the enabled states checked below cannot
    // come from its constructor.
    database->setDeviceTypeId(141);
    dialog->open();
    EXPECT_EQ(field<QLineEdit>("nameEdit")->text(), QStringLiteral("Demo"));
    EXPECT_TRUE(field<QCheckBox>("analog2CheckBox")->isChecked());
    EXPECT_FALSE(field<QCheckBox>("aESCheckBox")->isChecked());
    EXPECT_TRUE(field<QCheckBox>("danteCheckBox")->isChecked());
    EXPECT_FALSE(field<QCheckBox>("isStandaloneBox")->isChecked());
    EXPECT_EQ(field<QSpinBox>("revisionBox")->value(), 7);
    EXPECT_TRUE(field<QGroupBox>("demoDevBox")->isEnabled());
    EXPECT_TRUE(field<QCheckBox>("isStandaloneBox")->isEnabled());

    // At most 31 characters can be typed.
    field<QLineEdit>("nameEdit")->clear();
    QTest::keyClicks(field<QLineEdit>("nameEdit"), QString(32, QLatin1Char('n')));
    EXPECT_EQ(field<QLineEdit>("nameEdit")->text(), QString(31, QLatin1Char('n')));
    field<QCheckBox>("aESCheckBox")->setChecked(true);
    field<QCheckBox>("danteCheckBox")->setChecked(false);
    field<QCheckBox>("isStandaloneBox")->setChecked(true);
    field<QSpinBox>("revisionBox")->setValue(99);

    // Cancel writes nothing.
    dialog->reject();
    EXPECT_EQ(stored(), QStringLiteral("Demo|1|0|1\n7|0"));
    // reject() left the edited widgets as they were, so accept() without another open() writes the
    // entries made before the cancel.
    dialog->accept();
    EXPECT_EQ(stored(), QString(31, QLatin1Char('n')) + QStringLiteral("|1|1|0\n99|1"));
}

TEST_F(DeviceParameters, AnAmp2ProjectOnlyChangesTheRevision)
{
    database->setDeviceTypeId(176);
    dialog->open();
    EXPECT_FALSE(field<QGroupBox>("demoDevBox")->isEnabled());
    EXPECT_FALSE(field<QCheckBox>("isStandaloneBox")->isEnabled());
    // Disabling a parent widget disables its children in Qt, so the revision field has to stay
    // outside demoDevBox to remain usable.
    EXPECT_TRUE(field<QSpinBox>("revisionBox")->isEnabled());
    field<QSpinBox>("revisionBox")->setValue(8);
    dialog->accept();
    // Only the revision moves, from 7 to 8; the device row and the standalone flag keep the values
    // from SetUp().
    EXPECT_EQ(stored(), QStringLiteral("Demo|1|0|1\n8|0"));
}

TEST_F(DeviceParameters, OpensAtASizeThatShowsEveryRowAndTheWholeNote)
{
    database->setDeviceTypeId(141);
    // 0 stands for the font the dialog already has. The same dialog is opened again for each size,
    // so it has to fit its size anew instead of keeping the first one.
    for (int points : {0, 12, 16}) {
        SCOPED_TRACE(points);
        QFont font = dialog->font();
        if (points > 0)
            font.setPointSize(points);
        dialog->setFont(font);
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The new font's layout requests.
        QCoreApplication::processEvents();
        // Every label, field and note whole, inside the dialog and clear of the others.
        QList<QRect> taken;
        const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // The line edit inside a spin box is skipped because it lies within its parent and
            // would count as an overlap. Containers such as the group box are left out for the
            // same reason.
            if (!w->isVisible() || qobject_cast<QSpinBox *>(w->parentWidget()) ||
                (!qobject_cast<QLabel *>(w) && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QCheckBox *>(w) &&
                 !qobject_cast<QSpinBox *>(w)))
                continue;
            // Widgets sit in different parents, so their positions are brought into the dialog's
            // coordinates before they are compared.
            const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
            const QString what = w->objectName() + QLatin1Char(' ') + w->property("text").toString();
            EXPECT_TRUE(dialog->rect().contains(r)) << what.toStdString();
            // A word-wrapped label needs more height the narrower it gets, so its need is asked
            // for at its actual width.
            const int needed =
                w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
            EXPECT_GE(w->height(), needed) << what.toStdString();
            // Comparing with the earlier rectangles only is enough to test each pair once.
            for (const QRect &other : qAsConst(taken))
                EXPECT_FALSE(r.intersects(other)) << what.toStdString();
            taken << r;
        }
        dialog->reject();
    }
}

TEST_F(DeviceParameters, AFailedWriteIsShownAndTheDialogKeepsTheEntries)
{
    OstTest::FakeDialogs dialogs;
    database->setDeviceTypeId(141);
    dialog->open();
    // The trigger aborts updates of the device row from inside SQLite, so the dialog meets a real
    // database error on OK.
    sqlite("CREATE TRIGGER refuse BEFORE UPDATE ON demo_devices BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    field<QLineEdit>("nameEdit")->setText(QStringLiteral("Changed"));
    dialog->accept();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field<QLineEdit>("nameEdit")->text(), QStringLiteral("Changed"));
    EXPECT_EQ(stored(), QStringLiteral("Demo|1|0|1\n7|0"));
    sqlite("DROP TRIGGER refuse;");
    // The second OK works on the text kept from the failed one, with nothing typed again.
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored(), QStringLiteral("Changed|1|0|1\n7|0"));
}

TEST(DeviceParametersOldProject, ShowsStandaloneCheckedWithoutTheColumns)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.kyrp"));
    // project_settings has neither a revision nor an is_standalone column here. The dialog is
    // expected to show revision 0 and standalone checked in their place.
    OstTest::sqliteShell(file, QStringLiteral(
                                   "CREATE TABLE project_settings (id INTEGER PRIMARY KEY, device_type_id INTEGER);"
                                   "INSERT INTO project_settings VALUES (1, 141);"
                                   "CREATE TABLE demo_devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                   "has_analog2 INTEGER NOT NULL, has_aes INTEGER NOT NULL, has_dante INTEGER NOT NULL);"
                                   "INSERT INTO demo_devices VALUES (1, 'Old', 0, 0, 0);"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("oldProject"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        Tav::ProjectSettings settings(db);
        Tav::DemoDeviceSingletonTable demo(db);
        DemoDeviceEditorDialog dialog(&demo, &settings);
        dialog.open();
        EXPECT_TRUE(dialog.findChild<QCheckBox *>(QStringLiteral("isStandaloneBox"))->isChecked());
        EXPECT_EQ(dialog.findChild<QSpinBox *>(QStringLiteral("revisionBox"))->value(), 0);
        EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("nameEdit"))->text(), QStringLiteral("Old"));
        dialog.reject();
    }
    // Qt wants no open handle on a connection when it is removed. The block above ends the lives
    // of db, the tables and the dialog first.
    QSqlDatabase::removeDatabase(QStringLiteral("oldProject"));
}
