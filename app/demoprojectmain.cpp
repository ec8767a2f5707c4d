// Writes the projects of the demo devices through the project database, so that they follow the current
// schema. Run by the build; XDG_DATA_HOME must point at a folder of the build, where the working project is
// kept.
//   demo-device-v1.kyrp        "Demo Amplifier", type 140 (firmware the controller accepts): presets with
//                              user-controllable outputs, crossovers, EQ bands, limiters and user input
//                              choices
//   demo-firmware-prompt.kyrp  "Demo Firmware Prompt", type 154, whose demo firmware the controller asks to
//   update
// Usage: ost_demo_project FOLDER

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <memory>
#include <vector>

namespace {

using Ost::TIAddr;

struct Band
{
    int type; // eqtype: 4 bell, 5 low shelf 6, 7 high shelf 6
    double frequency;
    double gain;
    double quality;
};

// One output: the input type it plays (0 User1, 1 User2, 2 UserSum, 3 Analog1, 7 Aes1) and its crossover.
struct Output
{
    int inputType;
    double highPass; // Hz, 0: none
    double lowPass;  // Hz, 0: none
};

// One preset of the showcase. The inputs follow from the outputs' input types (one input per type, in type
// order); every input gets the room EQ, every output the EQ bands, its crossover and limiters the user may
// set.
struct PresetPlan
{
    const char *name;
    std::vector<Output> outputs;
    std::vector<Band> inputEq;
    std::vector<Band> outputEq;
};

void setItemValues(Ost::DPreset &preset, const TIAddr &item, const Band &band)
{
    preset.setValue(item.child(QStringLiteral("eqtype")), band.type);
    preset.setValue(item.child(QStringLiteral("frequency")), band.frequency);
    preset.setValue(item.child(QStringLiteral("gain")), band.gain);
    preset.setValue(item.child(QStringLiteral("quality")), band.quality);
    preset.setValue(item.child(QStringLiteral("active")), true);
    preset.setValue(item.child(QStringLiteral("is-special")), 1);
}

void setEqBands(Ost::DPreset &preset, const TIAddr &channel, const std::vector<Band> &bands)
{
    preset.setChildCount(channel, QStringLiteral("eq"), int(bands.size()));
    for (int k = 0; k < int(bands.size()); ++k)
        setItemValues(preset, channel.child(QStringLiteral("eq"), k), bands[size_t(k)]);
}

void setFilter(Ost::DPreset &preset, const TIAddr &filter, int filterType, double frequency)
{
    preset.setValue(filter.child(QStringLiteral("filtertype")), filterType);
    preset.setValue(filter.child(QStringLiteral("frequency")), frequency);
    preset.setValue(filter.child(QStringLiteral("characteristic")), 3); // Linkwitz-Riley
    preset.setValue(filter.child(QStringLiteral("order")), 4);
    preset.setValue(filter.child(QStringLiteral("max-order")), 8);
    preset.setValue(filter.child(QStringLiteral("active")), true);
    preset.setValue(filter.child(QStringLiteral("is-special")), 1);
}

void shapePreset(Ost::DPreset &preset, const PresetPlan &plan)
{
    const TIAddr device{"device"};
    preset.setValue(device.child(QStringLiteral("name")), QString::fromLatin1(plan.name));
    const int outputs = int(plan.outputs.size());
    preset.setChildCount(device, QStringLiteral("output"), outputs);
    for (int o = 0; o < outputs; ++o)
        preset.setValue(TIAddr{"device", "output", o, "inputtype"}, plan.outputs[size_t(o)].inputType);
    for (int i = 0; i < preset.childCount(device, QStringLiteral("input")); ++i)
        setEqBands(preset, TIAddr{"device", "input", i}, plan.inputEq);
    for (int o = 0; o < outputs; ++o) {
        const TIAddr output{"device", "output", o};
        preset.setValue(output.child(QStringLiteral("is-special")), true);
        preset.setValue(output.child(QStringLiteral("limiter-configurable")), true);
        setEqBands(preset, output, plan.outputEq);
        const Output &x = plan.outputs[size_t(o)];
        const int filters = (x.highPass > 0 ? 1 : 0) + (x.lowPass > 0 ? 1 : 0);
        preset.setChildCount(output, QStringLiteral("filter"), filters);
        int f = 0;
        if (x.highPass > 0)
            setFilter(preset, output.child(QStringLiteral("filter"), f++), 1, x.highPass);
        if (x.lowPass > 0)
            setFilter(preset, output.child(QStringLiteral("filter"), f++), 0, x.lowPass);
        for (const char *limiter : {"band-peaklimiter", "band-rmslimiter"}) {
            for (int k = 0; k < preset.childCount(output, QString::fromLatin1(limiter)); ++k) {
                const TIAddr l = output.child(QString::fromLatin1(limiter), k);
                preset.setValue(l.child(QStringLiteral("active")), true);
                preset.setValue(l.child(QStringLiteral("powerthreshold")), 400.0 + 200.0 * o);
            }
        }
    }
    preset.setValue(TIAddr{"device", "powerlimiter", "active"}, true);
}

const std::vector<PresetPlan> &showcasePresets()
{
    // Two two-way pairs on the user's inputs 1 and 2, a sub on their sum and a monitor on a fixed input.
    static const std::vector<PresetPlan> plans{
        {"Two-Way Speech",
         {{0, 90, 1800}, {0, 1800, 0}, {1, 90, 1800}, {1, 1800, 0}, {2, 0, 90}, {3, 120, 0}},
         {{5, 100, -3, 0.7}, {4, 2500, 2, 1.4}, {7, 10000, -2, 0.7}},
         {{4, 400, -2, 2}, {4, 3150, 1.5, 3}}},
        {"Two-Way Music",
         {{0, 45, 1600}, {0, 1600, 0}, {1, 45, 1600}, {1, 1600, 0}, {2, 0, 80}, {7, 80, 0}},
         {{5, 60, 3, 0.7}, {4, 1000, -1, 1}, {7, 12000, 2, 0.7}},
         {{4, 250, -1.5, 2}, {4, 5000, -2, 4}}},
        {"Sub and Top",
         {{0, 30, 100}, {0, 100, 0}, {1, 30, 100}, {1, 100, 0}, {2, 0, 100}, {3, 100, 0}},
         {{4, 50, 2, 1}, {4, 800, -2, 2}},
         {{4, 63, 3, 2}, {4, 2000, -1, 1.5}}},
    };
    return plans;
}

bool writeProject(Tav::DCRUniversal &repository, const QString &path, int deviceTypeId,
                  const QString &demoName, const std::vector<PresetPlan> &plans)
{
    std::unique_ptr<Tav::DbManager> project = Tav::DbManager::openWorkingProject(&repository, nullptr);
    if (!project || !project->clear() || !project->setDeviceTypeId(deviceTypeId))
        return false;
    if (!project->demoDeviceTable() || !project->demoDeviceTable()->setDevice(demoName, true, true, true))
        return false;
    Tav::PresetListSqlModel *presets = project->presetListModel();
    while (presets->rowCount() > 0) {
        presets->removeRow(0);
        presets->submitAll();
        presets->select();
    }
    for (const PresetPlan &plan : plans) {
        const std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
        shapePreset(*preset, plan);
        if (!presets->appendEmptyRow() || !presets->insertPreset(QString::fromLatin1(plan.name), *preset)) {
            qCritical() << "Demo preset" << plan.name << "not stored";
            return false;
        }
    }
    return project->saveAs(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        qCritical() << "Usage: ost_demo_project FOLDER";
        return 2;
    }
    const QDir folder(args.at(1));
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    if (!writeProject(repository, folder.filePath(QStringLiteral("demo-device-v1.kyrp")), 140,
                      QStringLiteral("Demo Amplifier"), showcasePresets()))
        return 1;
    const std::vector<PresetPlan> plain{{"Default", {{3, 0, 0}, {4, 0, 0}}, {}, {}}};
    return writeProject(repository, folder.filePath(QStringLiteral("demo-firmware-prompt.kyrp")), 154,
                        QStringLiteral("Demo Firmware Prompt"), plain)
               ? 0
               : 1;
}
