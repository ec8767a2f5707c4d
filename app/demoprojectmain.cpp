// Writes the default project of the demo devices: an amplifier of device type 154 named "Demo Amplifier"
// with three presets, through the project database so that it follows the current schema. Run by the build;
// XDG_DATA_HOME must point at a folder of the build, where the working project is kept.
// Usage: ost_demo_project OUTPUT

#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        qCritical() << "Usage: ost_demo_project OUTPUT";
        return 2;
    }
    const QString output = args.at(1);
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    std::unique_ptr<Tav::DbManager> project = Tav::DbManager::openWorkingProject(&repository, nullptr);
    if (!project || !project->clear())
        return 1;
    project->setDeviceTypeId(154);
    if (!project->demoDeviceTable() ||
        !project->demoDeviceTable()->setDevice(QStringLiteral("Demo Amplifier"), false, false, false))
        return 1;
    Tav::PresetListSqlModel *presets = project->presetListModel();
    while (presets->rowCount() > 0) {
        presets->removeRow(0);
        presets->submitAll();
        presets->select();
    }
    for (const char *name : {"Speech", "Music", "Stage"}) {
        const std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
        if (!presets->appendEmptyRow() || !presets->insertPreset(QString::fromLatin1(name), *preset))
            return 1;
    }
    return project->saveAs(output) ? 0 : 1;
}
