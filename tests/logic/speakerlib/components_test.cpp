/*
 * Loads small speaker packages, written at test time, into a library and checks the error text, or
 * the component descriptions and radiators that come of them. The first helpers make the JSON of a
 * component; loadComponents() wraps it in a package with the filters, limiters and measurements it
 * may name, and an empty string from the load means success. A test then asks the library for the
 * component, or lets build() make its composite and looks at the members. Builds run
 * asynchronously, so the tests wait on futures, and one test calls the library in the middle of a
 * load.
 */
#include "core/dsp/compositeradiator.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/measuredradiator.h"
#include "core/dsp/pistonradiator.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "logic/speakerlib/zipentry.h"

#include "tests/logic/speakerlib/libraryfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using OstTest::componentObject;
using OstTest::elementObject;
using OstTest::fileError;
using OstTest::jpError;
using OstTest::LogCapture;
using OstTest::pistonElement;
using OstTest::ZipEntries;
using Tav::SpeakerComponentDescription;

namespace {

// Of the two, "dsphf" with its class "dsp" may be named by a DSP channel; "hf" serves the radiator
// elements and the case where a DSP refuses it.
const QJsonArray componentFilters{
    QJsonObject{{"filter_id", "hf"}, {"strategy", "gain_delay"}, {"gain_db", -3.0}, {"delay_ms", 0.0}},
    QJsonObject{{"filter_id", "dsphf"}, {"class", "dsp"}, {"strategy", "gain_delay"}, {"gain_db", -1.0}, {"delay_ms", 0.0}}};
const QJsonArray componentLimiters{QJsonObject{
    {"limiter_id", "lim"}, {"amp_max_power", 1200.0}, {"speaker_impedance", 8.0}, {"bands", QJsonArray()}}};

QJsonObject single(const QJsonObject &element)
{
    return {{"type", "single_radiator"}, {"element", element}};
}

QJsonObject composite(const QJsonArray &elements)
{
    return {{"type", "composite_radiator"}, {"elements", elements}};
}

// Keys that exist are replaced whole and the others added; nothing is merged below the top level,
// so new "channels" drop all of the old ones.
QJsonObject withKeys(QJsonObject object, const QJsonObject &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// A definition that loads as it stands, so that a case fails for nothing but the key it overrides.
QJsonObject dsp(const QJsonObject &keys)
{
    return withKeys(QJsonObject{{"model_id", 7},
                                {"channels", QJsonArray{QJsonObject{{"filter", "bypass"},
                                                                    {"limiter", "lim"},
                                                                    {"route", 0},
                                                                    {"dac_out_dbu", 10.0},
                                                                    {"amp_gain", 30.0}}}}},
                    keys);
}

QJsonObject channel(const QString &filter, const QString &limiter)
{
    return {{"filter", filter}, {"limiter", limiter}, {"route", 1}, {"dac_out_dbu", 12.0}, {"amp_gain", 29.0}};
}

// Copy j of the element, counted from 0, stands j times the shift away from the element's own
// position.
QJsonObject repeated(QJsonObject element, int count, const QJsonArray &shift)
{
    element["repeat"] = QJsonObject{{"count", count}, {"shift", shift}};
    return element;
}

const QJsonArray threePistons{pistonElement(), pistonElement(), pistonElement()};

class ComponentTest : public OstTest::LibraryTest
{
protected:
    // Loads a package of these components over the filters, limiters and a quarter .dat measurement "m".
    QString loadComponents(const QJsonArray &components, const QJsonObject &keys = {})
    {
        // "gone" is defined, but no gone.dat is put into the package: the name is found when the
        // component is read, and the failure comes only in the build.
        QJsonObject all{{"filters", componentFilters},
                        {"limiters", componentLimiters},
                        {"measurements", QJsonArray{OstTest::datMeasurement("m", "quarter", 30, 30, "m.dat"),
                                                    OstTest::datMeasurement("gone", "quarter", 30, 30, "gone.dat")}},
                        {"speaker_components", components}};
        all = withKeys(all, keys);
        return load(writePackage(QStringLiteral("c%1.wbx").arg(m_packages++), all,
                                 {{"m.dat", datData()}, {"pic.png", OstTest::pngBytes(2, 2)}}));
    }

    QString loadComponent(const QJsonObject &component) { return loadComponents({component}); }

    static const QByteArray &datData()
    {
        static const QByteArray data = OstTest::datFileFor("quarter", 30, 30);
        return data;
    }

    // The composite of the component's filter setting, built and waited for.
    Ost::CompositeRadiator build(const QString &id, int filterSetting = 0)
    {
        SpeakerComponentDescription c = library.component(id);
        const QFuture<Ost::CompositeRadiator> future = c.buildRadiator(filterSetting);
        // The ASSERT_ macros return without a value and cannot be used in a function with a
        // result, hence EXPECT_. A canceled future may have no result to take, so the caller then
        // gets an empty composite, on which its size checks fail.
        EXPECT_TRUE(OstTest::waitFinished(future));
        EXPECT_FALSE(future.isCanceled());
        return future.isCanceled() ? Ost::CompositeRadiator() : future.result();
    }

    int m_packages = 0;
};

} // namespace

TEST_F(ComponentTest, DspDefinitionsTheirModelsLimitersAndFilters)
{
    // The "~" stands for the package's id, so the component is found as "acme.line.top" below.
    const QJsonObject c = componentObject("~.top", single(pistonElement()));
    const QString dsps = ".speaker_components[0].dsps[0]";
    // The model id has to fit 16 bits, 0 to 65535. A channel's limiter is looked up before its
    // filter: with both unknown, the limiter is reported. "bypass" needs no definition.
    const struct
    {
        QJsonObject dsp;
        QString error;
    } cases[] = {
        {dsp({{"model_id", 65535}}), ""},
        {dsp({{"model_id", 65536}}), jpError(dsps + ".model_id", "Value 65536 outside allowed range.")},
        {dsp({{"model_id", -1}}), jpError(dsps + ".model_id", "Value -1 outside allowed range.")},
        {dsp({{"channels", QJsonArray{channel("nofilter", "nolimiter")}}}),
         fileError("limiter", "Undefined limiter in DSP definition")},
        {dsp({{"channels", QJsonArray{channel("nofilter", "lim")}}}),
         fileError("filter", "Undefined filter in DSP definition")},
        {dsp({{"channels", QJsonArray{channel("hf", "lim")}}}), fileError("filter", "Undefined filter in DSP definition")},
        {dsp({{"channels", QJsonArray{channel("dsphf", "lim")}}}), ""},
        {dsp({{"adc_in_dbu", "x"}}), jpError(dsps + ".adc_in_dbu", "Expected a number.")},
        {dsp({{"channels", QJsonArray{withKeys(channel("bypass", "lim"), {{"amp_gain", "x"}})}}}),
         jpError(dsps + ".channels[0].amp_gain", "Expected a number.")},
    };
    for (const auto &k : cases)
        EXPECT_EQ(loadComponent(withKeys(c, {{"dsps", QJsonArray{k.dsp}}})), k.error) << k.error.toStdString();

    // No filter has the id "$hf", yet the DSP loads: a name with "$" is an alias, which
    // filterAliases() collects.
    ASSERT_EQ(loadComponent(withKeys(
                  c, {{"dsps", QJsonArray{dsp({{"adc_in_dbu", 14.0},
                                               {"channels", QJsonArray{channel("bypass", "lim"), channel("$hf", "lim"),
                                                                       channel("dsphf", "lim")}}})}}})),
              QString());
    const SpeakerComponentDescription loaded = library.component("acme.line.top");
    ASSERT_EQ(loaded.dsps.size(), 1);
    EXPECT_EQ(loaded.dsps[0].modelId, 7);
    EXPECT_EQ(loaded.dsps[0].adcInDbu, 14.0);
    EXPECT_EQ(loaded.dsps[0].packageId, "acme.line");
    // Routes may repeat among the channels of a DSP, unlike those of a component's inputs.
    EXPECT_EQ(loaded.dsps[0].channelRoutes(), (QVector<int>{1, 1, 1}));
    EXPECT_EQ(loaded.dsps[0].channels[2].limiter, library.limiter("acme.line", "lim"));
    EXPECT_EQ(loaded.filterAliases(), QSet<QString>{"$hf"});
    EXPECT_EQ(loaded.library, &library);
    EXPECT_EQ(loaded.mechanics.partId, "acme.line.top");
}

// Each input lists radiator elements by index, counted from 0, and an element may belong to one
// input at most. Three pistons allow 0 to 2.
TEST_F(ComponentTest, InputRoutesAgainstTheRadiatorElements)
{
    const QJsonObject c = componentObject("acme.top", composite(threePistons));
    const QString route = ".speaker_components[0].inputs[%1].route";
    const struct
    {
        QJsonArray inputs;
        QString error;
    } cases[] = {
        {{QJsonObject{{"route", QJsonArray{0, 1}}}, QJsonObject{{"route", QJsonArray{1}}}},
         jpError(route.arg(1), "Duplicate route")},
        {{QJsonObject{{"route", QJsonArray{0, 0}}}}, jpError(route.arg(0), "Duplicate route")},
        {{QJsonObject{{"route", QJsonArray{0, "1"}}}}, jpError(route.arg(0), "Expecting numbers")},
        {{QJsonObject{{"route", QJsonArray{3}}}}, jpError(route.arg(0), "Route out of bounds")},
        {{QJsonObject{{"route", QJsonArray{-1}}}}, jpError(route.arg(0), "Route out of bounds")},
        {{QJsonObject{{"route", 1}}}, jpError(route.arg(0), "Expected an array.")},
        {{QJsonObject{{"route", QJsonArray{2}}}, QJsonObject{{"route", QJsonArray{0, 1}}}}, ""},
    };
    // The last case is the one that loads, and the checks below read its component, so the order
    // of the cases matters.
    for (const auto &k : cases)
        EXPECT_EQ(loadComponent(withKeys(c, {{"inputs", k.inputs}})), k.error) << k.error.toStdString();
    const SpeakerComponentDescription loaded = library.component("acme.top");
    EXPECT_EQ(loaded.inputs, (QVector<QVector<int>>{{2}, {0, 1}}));
    EXPECT_EQ(loaded.radiatorCount, 3);
    // Without a name an element is called by its place in the list, counted from 1, and "EL".
    EXPECT_EQ(loaded.elementNames, (QStringList{"1EL", "2EL", "3EL"}));

    ASSERT_EQ(loadComponent(c), QString());
    EXPECT_TRUE(library.component("acme.top").inputs.isEmpty());
    EXPECT_TRUE(library.component("acme.top").dsps.isEmpty());

    // Without filter settings nothing is built, so no route fits.
    const QJsonObject unbuilt = componentObject("acme.top", composite(QJsonArray()), QJsonArray());
    // The empty composite passes here because no filter setting asks for a build; with one it
    // fails the test build, as the next test shows.
    ASSERT_EQ(loadComponent(unbuilt), QString());
    EXPECT_EQ(library.component("acme.top").radiatorCount, 0);
    EXPECT_TRUE(library.component("acme.top").elementNames.isEmpty());
    EXPECT_EQ(loadComponent(withKeys(unbuilt, {{"inputs", QJsonArray{QJsonObject{{"route", QJsonArray{0}}}}}})),
              jpError(route.arg(0), "Route out of bounds"));

    const QString top = ".speaker_components[0]";
    EXPECT_EQ(loadComponent(withKeys(c, {{"reference_point", QJsonArray{0, 0}}})),
              jpError(top + ".reference_point", "Expecting an array with 3 coordinates."));
    EXPECT_EQ(loadComponent(withKeys(c, {{"is_sub", 1}})), jpError(top + ".is_sub", "Expected a boolean."));
    EXPECT_EQ(loadComponent(withKeys(c, {{"filter_settings", QJsonArray{1}}})),
              jpError(top + ".filter_settings", "Expected an array of strings."));
}

// Loading a component builds its radiators for its filter settings as a test, and a component
// whose build fails is refused.
TEST_F(ComponentTest, TestBuildsRefuseComponentsWhoseRadiatorsFail)
{
    const QString failed = fileError("speaker_component", "Test build failed");
    LogCapture log;
    // The definition of "gone" is in order, so nothing but the attempt to read its file can fail.
    EXPECT_EQ(loadComponent(componentObject("acme.top", single(elementObject("measured", {{"measurement", "gone"}})))),
              failed);
    // The failed build reports through its watcher, which may come after the component's wait has ended.
    for (int waited = 0; log.count(QtWarningMsg, "Measurement build failed:") == 0 && waited < 10000; waited += 10)
        QTest::qWait(10);
    // Further events are processed so that a second report, if one came, would be counted too.
    QTest::qWait(50);
    EXPECT_EQ(log.count(QtWarningMsg, "Measurement build failed:"), 1);
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite(QJsonArray()))), failed);
    // A count of 0 leaves the composite as empty as the one before.
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite({repeated(pistonElement(), 0, {0, 0, 1})}))), failed);
    // An empty composite inside fails the whole component, although the piston beside it could be
    // built.
    EXPECT_EQ(
        loadComponent(componentObject(
            "acme.top", composite({elementObject("composite", {{"elements", QJsonArray()}}), pistonElement()}))),
        failed);
    // An id the library does not hold gives a description with an empty part id, which shows that
    // none of the refused loads left its component behind.
    EXPECT_EQ(library.component("acme.top").mechanics.partId, "");
}

// The response file of a piston is refused at load above the measurement limit, under its name, and with the
// reader's text when its sample rate is not a number: no radiator is built from it.
TEST_F(ComponentTest, ResponseFilesAboveTheLimitOrWithoutARateFailTheLoad)
{
    const auto definition = [](const QString &file) {
        return QJsonObject{
            {"filters", componentFilters},
            {"limiters", componentLimiters},
            {"measurements", QJsonArray()},
            {"speaker_components",
             QJsonArray{componentObject("acme.top", single(pistonElement({{"freq_resp_spk", file}})))}}};
    };
    const QString big = writePackage("big.wbx", definition("big.spk"));
    // The limit is 64 MiB, 64 * 1024 * 1024 = 67108864 bytes, and the entry is one byte longer.
    // mdAdd puts it into the package just written instead of making a new file.
    OstTest::writeZeroZip(big, "big.spk", Tav::maxMeasurementEntryBytes + 1, QuaZip::mdAdd);
    EXPECT_EQ(load(big), fileError("big.spk", "holds more than 67108864 bytes"));

    QByteArray noRate = OstTest::spkFileBytes();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rate is an 8-byte double at offset 4. data() gives this array its own bytes before the
    // write, and memcpy needs no alignment, which offset 4 would not promise.
    std::memcpy(noRate.data() + 4, &nan, 8);
    EXPECT_EQ(load(writePackage("nan.wbx", definition("nan.spk"), {{"nan.spk", noRate}})),
              "Could not read spk header.");
    EXPECT_EQ(library.component("acme.top").mechanics.partId, "");
}

TEST_F(ComponentTest, ElementNamesRepeatsAndPlacements)
{
    QJsonObject hf = pistonElement({{"name", "HF"}, {"position", QJsonArray{1.0, 0.0, 0.5}}});
    const QJsonObject c = componentObject(
        "acme.top", composite({repeated(hf, 3, {0.0, 0.0, -0.2}), repeated(pistonElement(), 0, {0, 0, 1}),
                               pistonElement({{"direction", QJsonArray{10.0, 20.0, 30.0}}, {"max_power_aes", 100.0},
                                              {"impedance", 8.0}})}));
    ASSERT_EQ(loadComponent(c), QString());
    // The number in "3EL" is the entry's place in the list, not the element's among those built:
    // the second entry, with a count of 0, makes nothing but keeps its place. A repeated element's
    // name gets the number of the copy.
    EXPECT_EQ(library.component("acme.top").elementNames, (QStringList{"HF1", "HF2", "HF3", "3EL"}));
    const Ost::CompositeRadiator radiator = build("acme.top");
    ASSERT_EQ(radiator.members().size(), 4u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ(radiator.members()[j]->placement.position.x, 1.0);
        EXPECT_NEAR(radiator.members()[j]->placement.position.z, 0.5 - 0.2 * j, 1e-12) << j;
    }
    const Ost::Radiator &turned = *radiator.members()[3];
    const double deg = 0.017453292519943295;
    // "direction" gives degrees about the z, y and x axes in this order: 10, 20 and 30 end in
    // sinZ, rotY and sinX.
    EXPECT_DOUBLE_EQ(turned.placement.rotY, 20 * deg);
    EXPECT_DOUBLE_EQ(turned.placement.sinY, std::sin(20 * deg));
    EXPECT_DOUBLE_EQ(turned.placement.sinZ, std::sin(10 * deg));
    EXPECT_DOUBLE_EQ(turned.placement.sinX, std::sin(30 * deg));
    EXPECT_FALSE(turned.placement.mirrored);
    // The limit is the power times the impedance, 100 * 8 = 800, thus a squared voltage.
    EXPECT_EQ(turned.powerLimit, 800.0);
    EXPECT_EQ(turned.filter(), nullptr);

    ASSERT_EQ(loadComponent(componentObject("acme.single", single(pistonElement()))), QString());
    EXPECT_EQ(library.component("acme.single").elementNames, QStringList{"Speaker"});
    EXPECT_EQ(library.component("acme.single").radiatorCount, 1);
}

// These faults are reported with the place, name or file they concern, not as a failed test build.
// A measurement that is not defined belongs here, unlike a defined one whose file is missing; a
// piston's missing response file belongs here too.
TEST_F(ComponentTest, ElementFaultsShowAtOnce)
{
    const QString element = "element (of component acme.top)";
    const QJsonArray three{"a", "b", "c"};
    const struct
    {
        QJsonObject component;
        QString error;
    } cases[] = {
        {componentObject("acme.top", single(pistonElement({}, {"bypass", "hf"})), three),
         fileError(element, "2 filters, but 3 filter_settings")},
        {componentObject("acme.top", single(pistonElement({}, {"$x"}))), fileError(element, "filter $x is not defined")},
        {componentObject("acme.top", single(elementObject("horn", {}))), fileError(element, "Unknown type")},
        {componentObject("acme.top", {{"type", "line_array"}}),
         fileError("type (of component acme.top)", "type \"line_array\" not supported.")},
        {componentObject("acme.top", single(elementObject("measured", {{"measurement", "nothing"}}))),
         fileError("measurement::nothing", "Measurement is unknown")},
        {componentObject("acme.top", single(pistonElement({{"freq_resp_spk", "none.spk"}}))),
         fileError("none.spk", "cannot be opened")},
        {componentObject("acme.top", composite({repeated(pistonElement(), 2, {0, 1})})),
         jpError(".speaker_components[0].elements[0].repeat.shift", "Expecting an array with 3 coordinates.")},
        {componentObject("acme.top", single(withKeys(pistonElement(), {{"impedance", "8"}}))),
         jpError(".speaker_components[0].element.impedance", "Expected a number.")},
    };
    for (const auto &k : cases)
        EXPECT_EQ(loadComponent(k.component), k.error) << k.error.toStdString();

    // Each filter setting takes its own filter.
    ASSERT_EQ(loadComponent(componentObject("acme.top", single(pistonElement({}, {"bypass", "hf"})), {"a", "b"})),
              QString());
    // The index of the filter setting picks the element's filter at the same index. "bypass"
    // becomes no filter at all, "hf" the library's simulation filter.
    EXPECT_EQ(build("acme.top", 0).members()[0]->filter(), nullptr);
    EXPECT_EQ(build("acme.top", 1).members()[0]->filter(), library.simulationFilter("acme.line", "hf"));
}

// A package's "repeat" would otherwise make as many elements as it asks for, at every start.
TEST_F(ComponentTest, BuildsOfMoreThanTenThousandElementsAreRefused)
{
    const QString tooMany = fileError("element (of component acme.top)", "more than 10000 elements");
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite({repeated(pistonElement(), 1000000000, {0, 0, 0})}))),
              tooMany);
    // Each count alone is far below the limit; nested they multiply to 200 * 200 = 40000 pistons.
    const QJsonObject inner = repeated(pistonElement(), 200, {0, 0, 0.01});
    const QJsonObject outer = repeated(elementObject("composite", {{"elements", QJsonArray{inner}}}), 200, {0, 0, 2});
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite({outer}))), tooMany);
    // 10000 in all are still built: 99 composites of 100 pistons each make 9999, and one piston more.
    const QJsonObject fits = repeated(
        elementObject("composite", {{"elements", QJsonArray{repeated(pistonElement(), 100, {0, 0, 0.01})}}}), 99,
        {0, 0, 1});
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite({fits, repeated(pistonElement(), 1, {0, 0, 0})}))),
              QString());
    // Only the direct members of the outermost composite count here, 99 composites and one piston,
    // though 10000 elements were built.
    EXPECT_EQ(library.component("acme.top").radiatorCount, 100);
    // One piston more makes 9999 + 2 = 10001, the smallest number refused.
    EXPECT_EQ(loadComponent(componentObject("acme.top", composite({fits, repeated(pistonElement(), 2, {0, 0, 0})}))),
              tooMany);
}

TEST_F(ComponentTest, PistonsAnswerAsPistonsOfTheirSpkFile)
{
    ASSERT_EQ(loadComponent(componentObject("acme.top", single(pistonElement()))), QString());
    const Ost::CompositeRadiator radiator = build("acme.top");
    ASSERT_EQ(radiator.members().size(), 1u);

    // The expected radiator is made by hand from the bytes of an spk file, without the library.
    Ost::SpkReader reader(std::make_unique<std::istringstream>(OstTest::spkFileBytes(2).toStdString()));
    Ost::PistonRadiator direct(0.05);
    direct.setSharedParameters(std::make_shared<Ost::MeasuredFilter>(reader.readChannel(), reader.grid()));
    const auto *piston = dynamic_cast<const Ost::PistonRadiator *>(radiator.members()[0].get());
    ASSERT_NE(piston, nullptr);
    EXPECT_EQ(piston->weights(), direct.weights());
    const std::vector<double> omegas{1000.0, 20000.0, 100000.0};
    const Ost::Point point{2.0, 0.5, -0.3};
    // Compared without a tolerance: the same class fed with the same data must repeat the same
    // calculation.
    EXPECT_EQ(piston->localResponse(omegas, point), direct.localResponse(omegas, point));
    EXPECT_EQ(library.component("acme.top").spkFiles, QStringList{"resp.spk"});
}

TEST_F(ComponentTest, MeasuredRadiatorsAnswerAsOnesOfTheSameFile)
{
    // The test builds of both filter settings share one reading of the measurement.
    LogCapture log;
    // Two settings mean two test builds. LogCapture has to exist before the load to see their
    // messages, and the count comes before build() so that it covers the load alone.
    ASSERT_EQ(loadComponent(componentObject(
                  "acme.top", single(elementObject("measured", {{"measurement", "m"}}, {"bypass", "hf"})), {"a", "b"})),
              QString());
    EXPECT_EQ(log.count(QtDebugMsg, "building DAT meas"), 1);
    const Ost::CompositeRadiator radiator = build("acme.top");
    ASSERT_EQ(radiator.members().size(), 1u);
    const auto *measured = dynamic_cast<const Ost::MeasuredRadiator *>(radiator.members()[0].get());
    ASSERT_NE(measured, nullptr);
    const Ost::MeasuredRadiator direct(std::make_shared<const Ost::RadiatorMeasurementDat<0, 90>>(
        std::make_unique<std::istringstream>(datData().toStdString()), 30, 30, 2.0f, Ost::LogBandAxis(242, -133, 24),
        0.0));
    const std::vector<double> omegas{700.0, 7000.0, 70000.0};
    for (const Ost::Point &point : {Ost::Point{3.0, 0.0, 0.0}, Ost::Point{1.0, 1.0, 0.5}, Ost::Point{-1.0, 0.2, 0.1}})
        EXPECT_EQ(measured->localResponse(omegas, point), direct.localResponse(omegas, point));
    EXPECT_EQ(measured->powerLimit, 800.0);
}

TEST_F(ComponentTest, NestedCompositesPlaceTheirMembersInside)
{
    const QJsonObject nested =
        elementObject("composite", {{"elements", QJsonArray{repeated(pistonElement({{"position", QJsonArray{0.1, 0, 0}}}),
                                                                    2, {0.0, 0.0, -0.5}),
                                                           elementObject("measured", {{"measurement", "m"}})}},
                                    {"position", QJsonArray{0.0, 0.0, 1.0}}});
    ASSERT_EQ(loadComponent(componentObject("acme.top", composite({nested}))), QString());
    const Ost::CompositeRadiator radiator = build("acme.top");
    ASSERT_EQ(radiator.members().size(), 1u);
    const auto *inner = dynamic_cast<const Ost::CompositeRadiator *>(radiator.members()[0].get());
    ASSERT_NE(inner, nullptr);
    EXPECT_DOUBLE_EQ(inner->placement.position.z, 1.0);
    ASSERT_EQ(inner->members().size(), 3u);
    EXPECT_DOUBLE_EQ(inner->members()[0]->placement.position.x, 0.1);
    // Members keep positions relative to their composite: the second copy stands at -0.5 inside,
    // not at 1.0 - 0.5 = 0.5.
    EXPECT_DOUBLE_EQ(inner->members()[1]->placement.position.z, -0.5);
    EXPECT_NE(dynamic_cast<const Ost::MeasuredRadiator *>(inner->members()[2].get()), nullptr);
    // The nested composite counts as one radiator, whatever it holds, so an input can route to it
    // only as a whole.
    EXPECT_EQ(library.component("acme.top").radiatorCount, 1);
}

TEST_F(ComponentTest, BuildsOutliveTheirComponentAndStopWhenCanceled)
{
    ASSERT_EQ(loadComponent(componentObject("acme.top", single(elementObject("measured", {{"measurement", "m"}})))),
              QString());
    QSignalSpy finished(&library, &Tav::SpeakerLibrary::finishedLoadingSpeakers);
    // Held by a pointer so that the description can be destroyed while its build is under way; the
    // build must not refer back to it.
    auto component = std::make_unique<SpeakerComponentDescription>(library.component("acme.top"));
    const QFuture<Ost::CompositeRadiator> orphan = component->buildRadiator(0);
    component.reset();
    EXPECT_FALSE(orphan.isFinished()); // its measurement loads on the pool
    ASSERT_TRUE(OstTest::waitFinished(orphan));
    ASSERT_FALSE(orphan.isCanceled());
    EXPECT_EQ(orphan.result().members().size(), 1u);

    QFuture<Ost::CompositeRadiator> canceled = library.component("acme.top").buildRadiator(0);
    // cancel() marks the future at once, but it counts as finished only when the build has
    // stopped, so the test has to wait for that.
    canceled.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canceled.isFinished(); }, 60000));
    EXPECT_TRUE(canceled.isCanceled());
    QCoreApplication::processEvents();
}

// A test build waits by processing events, which may bring another load or a clear of the same library.
TEST_F(ComponentTest, LoadsAndClearsDuringALoadAreRefused)
{
    const QString other = writePackage("other.wbx", {});
    QString nestedError;
    int calls = 0;
    // The timer of 0 ms fires when events are next processed, which here is inside the wait of the
    // load below. The lambda writes to locals of this test, so it has to run before the test
    // returns.
    QTimer::singleShot(0, &library, [&] {
        ++calls;
        try {
            library.addWbx(other);
        } catch (const Ost::ConfigurationError &e) {
            // The exception is caught here since it must not leave a function called by the event
            // loop.
            nestedError = QString::fromUtf8(e.what());
        }
        // Unlike addWbx(), a clear() during a load does not throw: it logs a warning and leaves
        // the library as it is.
        library.clear();
    });
    LogCapture log;
    // A measured element is used because its measurement loads on the pool, which makes the load
    // wait and process events.
    ASSERT_EQ(loadComponent(componentObject("acme.top", single(elementObject("measured", {{"measurement", "m"}})))),
              QString());
    // Shows that the lambda ran during the load, and not after it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nestedError, fileError(other, "library is busy"));
    EXPECT_EQ(log.count(QtWarningMsg, "not cleared"), 1);
    EXPECT_TRUE(library.packageInfo("acme.line").loaded);
    EXPECT_EQ(library.component("acme.top").radiatorCount, 1);
    // Once the load is done both work again.
    library.clear();
    EXPECT_FALSE(library.packageInfo("acme.line").loaded);
    EXPECT_EQ(load(other), QString());
}

TEST_F(ComponentTest, ReferencedFilesInPackageOrder)
{
    QJsonObject top = componentObject(
        "~.top", composite({pistonElement({{"freq_resp_spk", "b.spk"}}), pistonElement(),
                            pistonElement({{"freq_resp_spk", "b.spk"}})}));
    top["picture"] = "pic.png";
    const QJsonObject frame = withKeys(OstTest::partObject("~.frame"), {{"frame_category", 1}, {"pin_points", QJsonArray()}});
    const QJsonObject measuredFilter{
        {"filter_id", "mf"}, {"strategy", "measured"}, {"spk", QJsonObject{{"file", "resp.spk"}, {"channel", 1}}}};
    QJsonArray filters = componentFilters;
    filters.append(measuredFilter);
    const QString file = writePackage(
        "files.wbx",
        {{"filters", filters},
         {"measurements", QJsonArray{OstTest::datMeasurement("m", "quarter", 30, 30, "m.dat")}},
         {"speaker_components", QJsonArray{top, componentObject("~.sub", single(pistonElement()))}},
         {"frames", QJsonArray{frame}}},
        {{"b.spk", OstTest::spkFileBytes()}, {"pic.png", OstTest::pngBytes(2, 2)}});
    ASSERT_EQ(load(file), QString());
    // m.dat comes from the measurement and the first resp.spk from the filter; then cab.json,
    // pic.png, b.spk and resp.spk belong to the top, cab.json and resp.spk to the sub, and the
    // last cab.json to the frame. A file named twice within one component, as b.spk is, comes
    // once, but it is listed again for another part that names it.
    EXPECT_EQ(library.referencedFiles("acme.line"),
              (QStringList{"m.dat", "resp.spk", "cab.json", "pic.png", "b.spk", "resp.spk", "cab.json", "resp.spk",
                           "cab.json"}));
    EXPECT_EQ(library.frameDescription("acme.line.frame").frameCategory, 1);
    EXPECT_EQ(library.mechanics("acme.line.top").picture, "pic.png");
}
