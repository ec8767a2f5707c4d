/*
 * Supplies the fixture that writes a package of speaker rigs and builds calculation contexts over
 * it. loadRigs assembles the parts, the systems and the DSP data they refer to as JSON, then
 * writes and loads them through LibraryTest. context() turns short names into full ids and passes
 * them on with the library and the shared repository. It loads nothing itself, so a test calls
 * loadRigs first. Ids written "~.top" in the package are addressed as "acme.line.top" afterwards.
 */
#pragma once

// One package of rigs for the context, splay and assembly tests: two boxes with DSP entries and rigging links, a
// five-driver box of three inputs, a flying frame (category 0) and a ground frame (category 1) with pin points,
// and systems of every category over them (only systems with their own DSP have a DSP type). The repository is the program's built-in one.

#include "logic/presets/dcruniversal.h"
#include "logic/speakerlib/systemcalccontext.h"

#include "tests/logic/speakerlib/libraryfixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace OstTest {

// Built once, on the first call, and shared by the tests of the program. It is const and lives
// until exit, so its address can be handed to contexts freely.
inline const Tav::DCRUniversal &rigRepository()
{
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    return repository;
}

// Works on its own copy and replaces whole values, without merging nested objects: {"a": 1, "b":
// 2} with {"b": 3} gives {"a": 1, "b": 3}. An array or object given in keys therefore has to be
// complete.
inline QJsonObject withKeys(QJsonObject object, const QJsonObject &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// Each channel refers to the limiter "lim" and has route 0, so a test that replaces the limiters
// in loadRigs must still define "lim".
inline QJsonObject rigChannel(const QString &filter, double dacOutDbu = 10.0, double ampGain = 30.0)
{
    return {{"filter", filter}, {"limiter", "lim"}, {"route", 0}, {"dac_out_dbu", dacOutDbu}, {"amp_gain", ampGain}};
}

// The link belongs to the part that lists it and leads to the part named in "to". The extra keys
// are applied last and add such things as a shift.
inline QJsonObject rigLink(const QString &to, const QJsonArray &angles, const QJsonObject &keys = {})
{
    return withKeys({{"to", to}, {"allowed_angles", angles}}, keys);
}

inline QJsonArray vec(double x, double y, double z)
{
    return QJsonArray{x, y, z};
}

// Loading is left to the test instead of a set-up step, so that it can change parts of the
// definition first.
class RigTest : public LibraryTest
{
protected:
    // The package's systems and parts; keys replace those of the whole definition.
    QString loadRigs(const QJsonObject &keys = {})
    {
        // The only filter with an id of its own here: the channels name it directly as "f1", and
        // the filterset reaches it through its map.
        const QJsonArray filters{QJsonObject{{"filter_id", "f1"}, {"class", "dsp"}, {"strategy", "gain_delay"},
                                             {"gain_db", -1.0}, {"delay_ms", 1.0}}};
        const QJsonArray limiters{QJsonObject{
            {"limiter_id", "lim"}, {"amp_max_power", 1000.0}, {"speaker_impedance", 8.0}, {"bands", QJsonArray()}}};
        QJsonObject top = componentObject("~.top", {{"type", "single_radiator"}, {"element", pistonElement({}, {"bypass", "bypass"})}},
                                          QJsonArray{"main", "wide"});
        // The vectors differ from one another, so a field or axis taken from the wrong place
        // changes the result; next_pivot and ground_position differ only in x, 0.05 against 0.1.
        // The first DSP channel is off the defaults of 10 and 30 by 0.003 and 0.01, which shows
        // whether values are rounded or taken from another channel.
        top = withKeys(top, {{"weight", 40.0},
                             {"next_pivot", vec(0.05, 0.0, -0.4)},
                             {"gravity_centre", vec(0.2, 0.01, -0.2)},
                             {"ground_position", vec(0.1, 0.0, -0.4)},
                             {"move", vec(0.01, 0.02, 0.03)},
                             {"rotate", vec(3.0, -1.5, 0.5)},
                             {"is_turned_on_ground", true},
                             {"connections", QJsonArray{rigLink("~.top", {0.0, 2.0, 4.0}),
                                                        rigLink("~.bot", {1.0, 3.0}, {{"shift", vec(0.0, 0.0, -0.02)}}),
                                                        rigLink("~.five", {0.0})}},
                             {"dsps", QJsonArray{QJsonObject{{"model_id", 7},
                                                             {"channels", QJsonArray{rigChannel("f1", 10.003, 30.01),
                                                                                     rigChannel("f1"),
                                                                                     rigChannel("bypass")}}}}}});
        QJsonObject bot = componentObject("~.bot", {{"type", "single_radiator"}, {"element", pistonElement()}});
        // Links are directed: the top allows 1 and 3 towards this box, with a shift, while this
        // box allows only 0 towards the top and has no link to itself. Its second channel names
        // "$x", which is no filter id; the filterset maps x to "f1". This is also the only DSP
        // entry that gives adc_in_dbu.
        bot = withKeys(bot, {{"weight", 25.0},
                             {"next_pivot", vec(0.0, 0.0, -0.3)},
                             {"gravity_centre", vec(0.15, 0.0, -0.15)},
                             {"ground_position", vec(0.0, 0.0, -0.3)},
                             {"is_turned_on_ground", false},
                             {"is_sub", true},
                             {"connections", QJsonArray{rigLink("~.top", {0.0})}},
                             {"dsps", QJsonArray{QJsonObject{{"model_id", 9},
                                                             {"adc_in_dbu", 10.0},
                                                             {"channels", QJsonArray{rigChannel("f1"),
                                                                                     rigChannel("$x")}}}}}});
        QJsonArray fiveElements;
        // The drivers hang in a column at z = 0, -0.1, -0.2, -0.3 and -0.4.
        for (int k = 0; k < 5; ++k)
            fiveElements.append(pistonElement({{"position", vec(0.0, 0.0, -0.1 * k)}}));
        QJsonObject five =
            componentObject("~.five", {{"type", "composite_radiator"}, {"elements", fiveElements}});
        // The first input takes two routes, 0 and 1, the others one each, 2 and 3, so an input's
        // index is not its route. No links are set here, so a chain can reach this box but not go
        // on from it.
        five = withKeys(five, {{"inputs", QJsonArray{QJsonObject{{"route", QJsonArray{0, 1}}},
                                                      QJsonObject{{"route", QJsonArray{2}}},
                                                      QJsonObject{{"route", QJsonArray{3}}}}}});
        // The pins lie at x = 0, 0.4 and 0.8, and the frame's own gravity centre at 0.3, between
        // two of them. It links to the top and the five-driver box but not to "~.bot".
        const QJsonObject fly = withKeys(partObject("~.fly"),
                                         {{"frame_category", 0},
                                          {"weight", 10.0},
                                          {"next_pivot", vec(0.1, 0.0, -0.1)},
                                          {"gravity_centre", vec(0.3, 0.0, 0.05)},
                                          {"pin_points", QJsonArray{vec(0.0, 0.0, 0.1), vec(0.4, 0.0, 0.1),
                                                                    vec(0.8, 0.0, 0.1)}},
                                          {"connections", QJsonArray{rigLink("~.top", {0.0}),
                                                                     rigLink("~.five", {0.0})}}});
        // Has an empty pin list and sets neither weight nor gravity centre, unlike the flying
        // frame. Only the top can follow it, at 0 or 5.
        const QJsonObject stack = withKeys(partObject("~.stack"),
                                           {{"frame_category", 1},
                                            {"next_pivot", vec(0.0, 0.0, 0.2)},
                                            {"ground_position", vec(0.05, 0.0, 0.0)},
                                            {"pin_points", QJsonArray()},
                                            {"connections", QJsonArray{rigLink("~.top", {0.0, 5.0})}}});
        // The boxes mirror each other in y and in the first two direction values, but differ in x
        // and z, so swapping them does not go unnoticed.
        const QJsonObject setup{{"setup_id", "pair"},
                                {"name", "Pair"},
                                {"elements", QJsonArray{QJsonObject{{"component_id", "~.top"},
                                                                    {"position", vec(0.5, 0.2, 1.0)},
                                                                    {"direction", vec(10.0, -5.0, 2.0)}},
                                                        QJsonObject{{"component_id", "~.bot"},
                                                                    {"position", vec(-0.3, -0.2, 0.4)},
                                                                    {"direction", vec(-10.0, 5.0, 0.0)}}}}};
        const QJsonArray parts{"~.top", "~.bot", "~.five"};
        const QJsonArray frames{"~.fly", "~.stack"};
        // The extra keys win over the common ones. The name is the id without its first two
        // characters: "~.arr" becomes "arr".
        const auto system = [&](const QString &id, int category, const QJsonObject &extra) {
            return withKeys({{"speaker_system_id", id}, {"name", id.mid(2)}, {"manufacturer", "Acme"},
                             {"system_category", category}, {"component_ids", parts}, {"frame_ids", frames},
                             {"filterset_ids", QJsonArray{"~.fs"}}},
                            extra);
        };
        // "~.arr" and "~.plain" differ, apart from id and name, only in
        // is_flying_routed_from_bottom, so comparing them isolates that flag. "~.own4" has a
        // dsp_type_id of 0, which is a given value and not the same as the missing key of
        // "~.line", "~.single" and "~.setups".
        const QJsonArray systems{
            system("~.arr", 3, {{"dsp_type_id", 257}, {"is_flying_routed_from_bottom", true}}),
            system("~.plain", 3, {{"dsp_type_id", 257}}),
            system("~.a176", 3, {{"dsp_type_id", 176}}),
            system("~.line", 0, {}),
            system("~.single", 2, {}),
            system("~.setups", 1, {{"setups", QJsonArray{setup}}}),
            system("~.own4", 4, {{"dsp_type_id", 0}, {"setups", QJsonArray{setup}}}),
        };
        // The caller's keys are applied last and replace whole top-level entries: passing
        // "speaker_systems" drops all seven systems above, and passing "filters" drops "f1", which
        // the channels and the filterset still name.
        return load(writePackage("rigs.wbx", withKeys({{"filters", filters},
                                                       {"limiters", limiters},
                                                       {"filtersets", QJsonArray{QJsonObject{
                                                           {"filterset_id", "~.fs"}, {"name", "set"},
                                                           {"filtermap", QJsonObject{{"x", "f1"}}}}}},
                                                       {"speaker_components", QJsonArray{top, bot, five}},
                                                       {"frames", QJsonArray{fly, stack}},
                                                       {"speaker_systems", systems}},
                                                      keys)));
    }

    // The parts are taken in the given order, each with the angle at the same index. Neither links
    // nor allowed angles are checked here, so a test can also ask for combinations that the
    // package does not permit.
    Tav::SystemCalcContext context(const QString &system, const QStringList &parts,
                                   const QVector<double> &angles = {}, const QString &setup = QString())
    {
        Tav::SystemCalcContext::Identity identity;
        identity.systemType = "acme.line." + system;
        identity.clusterSetup = setup;
        // Missing angles count as 0: parts {"fly", "top", "bot"} with angles {0, 2} give the last
        // one 0. Surplus angles are ignored.
        for (int i = 0; i < parts.size(); ++i)
            identity.components.append({"acme.line." + parts[i], angles.value(i, 0.0)});
        // Both are passed by address. The repository lasts until exit, but the library belongs to
        // the fixture, so a context should not be kept beyond its test.
        return Tav::SystemCalcContext(&library, &rigRepository(), identity);
    }
};

} // namespace OstTest
