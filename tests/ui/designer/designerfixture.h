#pragma once

// A preset manager on a real working project with a test-driven simulation, the application's INI settings
// in a private folder, and the dialog seam answering as the test says: message boxes and file dialogs from
// queues, dialogs run with exec through a hook (a QMessageBox with own buttons by the text to click).

#include "logic/persistence/projectsettings.h"
#include "logic/presets/vendortable.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/designer/presetmanager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace OstTest {

class DesignerDialogs : public FakeDialogs
{
public:
    int exec(QDialog *dialog) override
    {
        executed.append(dialog);
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            boxTexts.append({box->windowTitle(), box->text()});
            const QString wanted = clicks.isEmpty() ? QString() : clicks.takeFirst();
            const QList<QAbstractButton *> all = box->buttons();
            for (QAbstractButton *b : all) {
                if (b->text() == wanted && !b->isHidden()) {
                    b->click();
                    return box->result();
                }
            }
            return QDialog::Rejected;
        }
        return onExec ? onExec(dialog) : execResult;
    }

    // Texts of the buttons to click in the message boxes run with exec; none left closes the box.
    QStringList clicks;
    QList<QPair<QString, QString>> boxTexts;
    std::function<int(QDialog *)> onExec;
};

class DesignerTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
        QCoreApplication::setApplicationName(QStringLiteral("System"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QSettings().clear();
    }
    void TearDown() override
    {
        presets.reset();
        shared.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
        ProjectTest::TearDown();
    }
    void makeManager(int deviceTypeId = 141)
    {
        if (database->projectSettings()->deviceTypeId() == 0)
            database->setDeviceTypeId(deviceTypeId);
        shared = std::shared_ptr<Tav::DbManager>(database.get(), [](Tav::DbManager *) {});
        presets = std::make_unique<PresetManager>(
            &builtInRepository(), shared, &vendors, 16, nullptr,
            [this](Ost::DPreset *preset, Tav::MeasurementListModel *list, QObject *parent) {
                sim = new FakeSimulation(preset, list, parent);
                return sim;
            });
    }
    // A copy of the working project in the files folder, changed by the statement.
    QString projectFile(const QString &name, const QString &sql = {})
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(database->saveAs(path));
        if (!sql.isEmpty())
            sqliteShell(path, sql);
        return path;
    }

    Tav::VendorTable vendors;
    std::shared_ptr<Tav::DbManager> shared;
    std::unique_ptr<PresetManager> presets;
    FakeSimulation *sim = nullptr;
    DesignerDialogs dialogs;
    QTemporaryDir files;

private:
    QTemporaryDir m_config;
    QByteArray m_oldConfigHome;
};

} // namespace OstTest
