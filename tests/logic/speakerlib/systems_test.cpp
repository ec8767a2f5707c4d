/*
 * Loads small speaker packages built from JSON and checks what the library makes of their
 * filtersets and speaker systems. Free helpers assemble the JSON objects; the fixture adds the
 * filters, limiters, filtersets, components and frame that the systems refer to, writes a package
 * file and loads it. A load returns an error text, and an empty one means success, after which the
 * tests query the shared library by full id. Ids written as "~.x" come back as "acme.line.x".
 * Tests that load several times keep the same library, so queries see what the earlier loads left
 * there.
 */
#include "logic/speakerlib/filterset.h"
#include "logic/speakerlib/wbxid.h"

#include "tests/logic/speakerlib/libraryfixture.h"

using OstTest::componentObject;
using OstTest::fileError;
using OstTest::jpError;
using OstTest::pistonElement;
using Tav::SpeakerSystemDescription;

namespace {

// The object is a copy, so the caller's base stays usable for the next case. On equal keys the
// value from keys wins, and the merge is shallow: a nested array or object is replaced as a whole.
QJsonObject merged(QJsonObject object, const QJsonObject &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// A filter that starts with "$" is an alias which a filterset has to resolve; "bypass" asks for
// none. The limiter name must match the one that loadSystems() writes.
QJsonObject dspChannel(const QString &filter)
{
    return {{"filter", filter}, {"limiter", "lim"}, {"route", 0}, {"dac_out_dbu", 10.0}, {"amp_gain", 30.0}};
}

// "~.top" needs the aliases $lo and $hi, "~.plain" none; both drive DSP model 7, "~.top" also model 9.
QJsonArray systemComponents()
{
    QJsonObject top = componentObject("~.top", {{"type", "single_radiator"}, {"element", pistonElement()}});
    // The two aliases on model 7 are why a filterset for this component needs both "lo" and "hi".
    // The second model lets a test see that the model ids of all dsps entries are gathered.
    top["dsps"] = QJsonArray{QJsonObject{{"model_id", 7}, {"channels", QJsonArray{dspChannel("$lo"), dspChannel("$hi")}}},
                             QJsonObject{{"model_id", 9}, {"channels", QJsonArray{dspChannel("bypass")}}}};
    QJsonObject plain = componentObject("~.plain", {{"type", "single_radiator"}, {"element", pistonElement()}});
    // Only this component gets a readable name, so a test can tell an element name taken from the
    // component, "Plain Box", from one that is just the id as written, "~.top".
    plain["name"] = "Plain Box";
    plain["dsps"] = QJsonArray{QJsonObject{{"model_id", 7}, {"channels", QJsonArray{dspChannel("bypass")}}}};
    return {top, plain};
}

// The map keys stand without the "$" that the DSP channels put before an alias.
QJsonObject filterset(const QString &id, const QJsonObject &map, const QString &name = "set")
{
    return {{"filterset_id", id}, {"name", name}, {"filtermap", map}};
}

// The three sets cover the alias checks: the first maps both aliases of "~.top", the second leaves
// out "hi", and the third has an id outside the package's prefix and maps neither. Changing a map
// changes the errors that AliasesOfTheComponentsMustBeDefined expects.
const QJsonArray systemFiltersets{filterset("~.both", {{"lo", "f1"}, {"hi", "f2"}}),
                                  filterset("~.onlylo", {{"lo", "f1"}}), filterset("other.set", {{"x", "f3"}})};

// Position and direction have valid defaults, so a case that tests a faulty vector overrides just
// that key.
QJsonObject element(const QString &component, const QJsonObject &keys = {})
{
    return merged({{"component_id", component},
                   {"position", QJsonArray{0.0, 0.0, 1.0}},
                   {"direction", QJsonArray{0.0, -5.0, 0.0}}},
                  keys);
}

// The id doubles as the name unless keys replaces it.
QJsonObject setupObject(const QString &id, const QJsonArray &elements, const QJsonObject &keys = {})
{
    return merged({{"setup_id", id}, {"name", id}, {"elements", elements}}, keys);
}

// The default id becomes "acme.line.sys", which sys() looks up. A package with several systems has
// to override speaker_system_id for each.
QJsonObject systemObject(int category, const QJsonObject &keys)
{
    return merged({{"speaker_system_id", "~.sys"}, {"name", "Sys"}, {"manufacturer", "Acme"}, {"system_category", category}},
                  keys);
}

class SystemTest : public OstTest::LibraryTest
{
protected:
    // Returns the load error, or an empty string on success. The keys are merged last, so they can
    // replace a whole list such as "filtersets" or add package fields such as "format_version"; a
    // replaced list no longer has the default entries.
    QString loadSystems(const QJsonArray &systems, const QJsonObject &keys = {})
    {
        // Only "f1" is defined although the filtersets also map to "f2" and "f3"; the successful
        // loads below show that a filtermap may name a filter the package lacks.
        const QJsonArray filters{QJsonObject{{"filter_id", "f1"}, {"class", "dsp"}, {"strategy", "gain_delay"},
                                             {"gain_db", -1.0}, {"delay_ms", 0.0}}};
        const QJsonArray limiters{QJsonObject{
            {"limiter_id", "lim"}, {"amp_max_power", 1000.0}, {"speaker_impedance", 8.0}, {"bands", QJsonArray()}}};
        // The counter gives each load within a test its own file, s0.wbx, s1.wbx and so on, so no
        // load overwrites a file read earlier.
        return load(writePackage(QStringLiteral("s%1.wbx").arg(m_packages++),
                                 merged({{"filters", filters},
                                         {"limiters", limiters},
                                         {"filtersets", systemFiltersets},
                                         {"speaker_components", systemComponents()},
                                         {"frames", QJsonArray{merged(OstTest::partObject("~.frame"),
                                                                      {{"frame_category", 1}, {"pin_points", QJsonArray()}})}},
                                         {"speaker_systems", systems}},
                                        keys)));
    }
    QString loadSystem(const QJsonObject &system) { return loadSystems({system}); }
    // Looks the system up afresh on each call, so after a reload it returns the newly read one.
    // Keep a copy, as RulesChooseByTheRiggedParts does, to query one load several times.
    SpeakerSystemDescription sys() const { return library.speakerSystem("acme.line.sys"); }

    int m_packages = 0;
};

} // namespace

TEST_F(SystemTest, FiltersetsMergeByIdAndKeepTheFirstAlias)
{
    // The first two entries share an id and merge: "a" stays "f1" from the first, and "b" is added
    // from the second. The repeat has a number as its name and still loads, so the name comes from
    // the first entry alone. The third maps an alias to a number.
    const QJsonArray sets{filterset("~.a", {{"a", "f1"}}, "first"),
                          merged(filterset("~.a", {{"a", "f2"}, {"b", "f3"}}), {{"name", 5}}),
                          filterset("~.odd", {{"n", 3}})};
    ASSERT_EQ(loadSystems({}, {{"filtersets", sets}}), QString());
    const Tav::Filterset a = library.filterset("acme.line.a");
    EXPECT_EQ(a.id, "acme.line.a");
    EXPECT_EQ(a.name, "first");
    EXPECT_EQ(a.filtermap, (QMap<QString, QString>{{"a", "f1"}, {"b", "f3"}}));
    // The default "unset" tells a missing key from a stored empty value: the number 3 leaves the
    // alias in the map with an empty filter id.
    EXPECT_EQ(library.filterset("acme.line.odd").filtermap.value("n", "unset"), "");
    // Aliases are asked for with their "$" although the map stores them without it. All of them
    // must be present, so one unknown "$c" is enough to fail, and an empty set is met by any
    // filterset.
    EXPECT_TRUE(a.definesAliases({"$a", "$b"}));
    EXPECT_FALSE(a.definesAliases({"$a", "$c"}));
    EXPECT_TRUE(a.definesAliases({}));

    // A later package adds what it maps anew.
    QJsonObject other = OstTest::minimalDefinition("acme.other");
    // The full id is needed here, since "~" stands for the id of the package being read, now
    // "acme.other". The merge follows the same rule across packages: "c" is new and added, while
    // "a" keeps "f1" and ignores "f9".
    other["filtersets"] = QJsonArray{filterset("acme.line.a", {{"c", "f4"}, {"a", "f9"}})};
    const QString otherFile = path("other.wbx");
    OstTest::writeZip(otherFile, {{"speaker_library", OstTest::encipheredDefinition(other)}});
    ASSERT_EQ(load(otherFile), QString());
    EXPECT_EQ(library.filterset("acme.line.a").filtermap,
              (QMap<QString, QString>{{"a", "f1"}, {"b", "f3"}, {"c", "f4"}}));

    const QString sets0 = ".filtersets[0]";
    // Each case replaces the whole filterset list with one faulty set, so the expected path has
    // index 0. The last two omit the name or give an array for the map, and each error points at
    // the member concerned.
    const struct
    {
        QJsonObject set;
        QString error;
    } cases[] = {
        {filterset("bad id!", {}), jpError(sets0 + ".filterset_id",
                                           WbxId::message(WbxId::IllegalChars, "bad id!"))},
        {QJsonObject{{"filterset_id", "~.n"}, {"filtermap", QJsonObject()}}, jpError(sets0 + ".name", "Expected a string.")},
        {QJsonObject{{"filterset_id", "~.n"}, {"name", "n"}, {"filtermap", QJsonArray()}},
         jpError(sets0 + ".filtermap", "Expected an object.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loadSystems({}, {{"filtersets", QJsonArray{c.set}}}), c.error);
    // An entry that is no object is reported against the list itself, without an index.
    EXPECT_EQ(loadSystems({}, {{"filtersets", QJsonArray{1}}}), jpError(".filtersets", "Expected an array of objects."));
}

TEST_F(SystemTest, RulesChooseByTheRiggedParts)
{
    // The rule applies once two "~.plain" boxes are rigged. Parts and filtersets are named by full
    // id in the rules.
    const QJsonObject twoSubs{{"if_contains", QJsonObject{{"acme.line.plain", 2}}}, {"use_filterset", "acme.line.both"}};
    // Without "if_contains" a rule matches any rig, so it serves as the fallback and belongs last.
    const QJsonObject always{{"use_filterset", "other.set"}};
    // The base has no rules, which lets one load below show the behaviour without them. Category 3
    // is used because category 4 refuses filterset_rules.
    const QJsonObject line =
        systemObject(3, {{"dsp_type_id", 176}, {"frame_ids", QJsonArray{"~.frame"}}, {"component_ids", QJsonArray{"~.plain"}}});
    ASSERT_EQ(loadSystem(merged(line, {{"filterset_rules", QJsonArray{twoSubs, always}}})), QString());
    const SpeakerSystemDescription ruled = sys();
    // One box does not reach the count of two, so the first rule is passed over and the fallback
    // applies. With two boxes the first rule wins, and the frame id in the list does not disturb
    // the count.
    EXPECT_EQ(Tav::selectFiltersetByRules(ruled, {"acme.line.plain"}), "other.set");
    EXPECT_EQ(Tav::selectFiltersetByRules(ruled, {"acme.line.frame", "acme.line.plain", "acme.line.plain"}),
              "acme.line.both");
    // An empty rig is valid input and falls through to the rule without a condition.
    EXPECT_EQ(Tav::selectFiltersetByRules(ruled, {}), "other.set");
    // The system lists no filterset_ids, so both entries were collected from the rules, in rule
    // order.
    EXPECT_EQ(ruled.filtersetIds, (QStringList{"acme.line.both", "other.set"}));
    EXPECT_TRUE(ruled.definesFilterset());

    // With the order reversed the unconditional rule comes first and hides the other, even though
    // two boxes are rigged: the first match decides.
    ASSERT_EQ(loadSystem(merged(line, {{"filterset_rules", QJsonArray{always, twoSubs}}})), QString());
    EXPECT_EQ(Tav::selectFiltersetByRules(sys(), {"acme.line.plain", "acme.line.plain"}), "other.set");
    // A fractional count passes the type check, unlike the string "2" below, and then acts as
    // zero: the rule matches even with no part rigged.
    const QJsonObject fraction{{"if_contains", QJsonObject{{"acme.line.plain", 1.5}}}, {"use_filterset", "acme.line.both"}};
    ASSERT_EQ(loadSystem(merged(line, {{"filterset_rules", QJsonArray{fraction}}})), QString());
    EXPECT_EQ(Tav::selectFiltersetByRules(sys(), {}), "acme.line.both");
    ASSERT_EQ(loadSystem(line), QString());
    // No rules means an empty id, which callers have to tell apart from a chosen filterset.
    EXPECT_EQ(Tav::selectFiltersetByRules(sys(), {"acme.line.plain"}), "");
    EXPECT_FALSE(sys().definesFilterset());

    const QString rule0 = ".speaker_systems[0].filterset_rules[0]";
    // A condition value must be a number and the condition itself an object. An undefined
    // filterset is reported at the rule rather than at its key, with the id quoted as written,
    // "~.nothing". An empty rule fails because use_filterset is required while if_contains is not.
    const struct
    {
        QJsonObject rule;
        QString error;
    } cases[] = {
        {QJsonObject{{"if_contains", QJsonObject{{"acme.line.plain", "2"}}}, {"use_filterset", "other.set"}},
         jpError(rule0 + ".if_contains", "Expected an integer value on the RHS")},
        {QJsonObject{{"if_contains", 2}, {"use_filterset", "other.set"}}, jpError(rule0 + ".if_contains", "Expected an object.")},
        {QJsonObject{{"use_filterset", "~.nothing"}}, jpError(rule0, "undefined filterset_id ~.nothing")},
        {QJsonObject(), jpError(rule0 + ".use_filterset", "Expected a string.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loadSystem(merged(line, {{"filterset_rules", QJsonArray{c.rule}}})), c.error);
}

TEST_F(SystemTest, AliasesOfTheComponentsMustBeDefined)
{
    // Contains one component without aliases and one that needs "$lo" and "$hi", so it loads only
    // with filtersets that map both.
    const QJsonObject line = systemObject(3, {{"dsp_type_id", 176},
                                              {"frame_ids", QJsonArray()},
                                              {"component_ids", QJsonArray{"~.plain", "~.top"}}});
    // For category 3 each listed filterset has to cover the aliases: "~.both" passes, but adding
    // "~.onlylo" fails for want of "hi". With no filterset at all, "~.top" is the component named
    // in the error, and a system of just "~.plain" loads. In category 4 the setup's "~.both" makes
    // the system's incomplete "~.onlylo" harmless. A setup holding "acme.unknown" is skipped, so
    // its "~.onlylo" raises no error, but at least one complete setup has to remain, just as
    // category 3 needs at least one known component.
    const struct
    {
        QJsonObject system;
        QString error;
    } cases[] = {
        {merged(line, {{"filterset_ids", QJsonArray{"~.both", "~.onlylo"}}}),
         fileError("filterset", "filterset acme.line.onlylo misses required alias")},
        {line, fileError("speaker_system", "Using comp acme.line.top without defining filtersets")},
        {merged(line, {{"filterset_ids", QJsonArray{"~.both"}}}), ""},
        {merged(line, {{"component_ids", QJsonArray{"~.plain"}}}), ""},
        // Clusters: a setup's own filterset, else every filterset of the system.
        {systemObject(4, {{"dsp_type_id", 176},
                          {"filterset_ids", QJsonArray{"~.both", "~.onlylo"}},
                          {"setups", QJsonArray{setupObject("s", {element("~.top")})}}}),
         fileError("filterset", "filterset acme.line.onlylo misses required alias")},
        {systemObject(4, {{"dsp_type_id", 176},
                          {"filterset_ids", QJsonArray{"~.onlylo"}},
                          {"setups", QJsonArray{setupObject("s", {element("~.top")}, {{"filterset", "~.both"}})}}}),
         ""},
        {systemObject(4, {{"dsp_type_id", 176}, {"setups", QJsonArray{setupObject("s", {element("~.top")})}}}),
         fileError("setups", "Setup s needs to define filterset")},
        {systemObject(4, {{"dsp_type_id", 176}, {"setups", QJsonArray{setupObject("s", {element("~.plain")})}}}), ""},
        // Only complete setups are checked.
        {systemObject(4, {{"dsp_type_id", 176},
                          {"setups", QJsonArray{setupObject("s", {element("~.top"), element("acme.unknown")},
                                                            {{"filterset", "~.onlylo"}}),
                                                setupObject("t", {element("~.plain")})}}}),
         ""},
        {systemObject(4, {{"dsp_type_id", 176}, {"setups", QJsonArray{setupObject("s", {element("acme.unknown")})}}}),
         fileError("speaker_system", "System acme.line.sys has no complete setup defined")},
        {systemObject(3, {{"dsp_type_id", 176}, {"frame_ids", QJsonArray()}, {"component_ids", QJsonArray{"acme.unknown"}}}),
         fileError("speaker_system", "System acme.line.sys has no components defined")},
    };
    // The cases reuse one system id and one library, so each outcome has to come from the newly
    // loaded package. The expected text is streamed to show which case failed.
    for (const auto &c : cases)
        EXPECT_EQ(loadSystem(c.system), c.error) << c.error.toStdString();
}

TEST_F(SystemTest, CategoriesReadTheirKeys)
{
    // Added to all systems here but the one of category 7, to show which categories read the key:
    // 1, 2 and 4 take it, while 0 and 3 leave mayFlip false.
    const QJsonObject flip{{"may_flip", true}};
    // One package carries six systems. Each has deliberate extras, such as unknown ids, repeated
    // setup ids or duplicate filtersets, that must not stop the load; the checks below show
    // whether they were dropped, kept or ignored.
    ASSERT_EQ(loadSystems({systemObject(0, merged(flip, {{"speaker_system_id", "~.c0"},
                                                         {"frame_ids", QJsonArray{"~.frame", "acme.noframe"}},
                                                         {"component_ids", QJsonArray{"~.top", "acme.unknown", "~.plain"}},
                                                         {"filterset_ids", QJsonArray{"acme.nothing"}}})),
                           systemObject(1, merged(flip, {{"speaker_system_id", "~.c1"},
                                                         {"setups", QJsonArray{setupObject("a", {}),
                                                                               setupObject("b", {element("~.plain")}),
                                                                               setupObject("a", {element("~.top")})}}})),
                           systemObject(2, merged(flip, {{"speaker_system_id", "~.c2"},
                                                         {"component_ids", QJsonArray{"~.plain", "~.top"}}})),
                           systemObject(3, merged(flip, {{"speaker_system_id", "~.c3"},
                                                         {"dsp_type_id", 65535},
                                                         {"is_flying_routed_from_bottom", true},
                                                         {"n_max_components", 8},
                                                         {"n_default_components", 4},
                                                         {"frame_ids", QJsonArray()},
                                                         {"component_ids", QJsonArray{"~.plain"}},
                                                         {"filterset_ids", QJsonArray{"other.set", "other.set"}},
                                                         {"filterset_rules", QJsonArray{QJsonObject{{"use_filterset", "acme.line.both"}},
                                                                                        QJsonObject{{"use_filterset", "other.set"}}}}})),
                           systemObject(4, merged(flip, {{"speaker_system_id", "~.c4"},
                                                         {"dsp_type_id", 176},
                                                         {"filterset_ids", QJsonArray{"~.onlylo"}},
                                                         {"setups", QJsonArray{setupObject("x", {element("~.plain")}, {{"filterset", "~.both"}}),
                                                                               setupObject("y", {element("~.plain")}, {{"filterset", "~.onlylo"}})}}})),
                           systemObject(7, {{"speaker_system_id", "~.c7"}})}),
              QString());
    EXPECT_EQ(library.speakerSystemIds(), (QStringList{"acme.line.c0", "acme.line.c1", "acme.line.c2", "acme.line.c3",
                                                       "acme.line.c4", "acme.line.c7"}));
    const SpeakerSystemDescription c0 = library.speakerSystem("acme.line.c0");
    // Neither count is given in the JSON, so both show their default of 1.
    EXPECT_EQ(c0.nMaxComponents, 1);
    EXPECT_EQ(c0.nDefaultComponents, 1);
    EXPECT_FALSE(c0.mayFlip);
    // Category 0 does not read filterset_ids: the undefined "acme.nothing" raises no error and
    // leaves no entry. In category 4 an undefined id stops the load.
    EXPECT_TRUE(c0.filtersetIds.isEmpty());
    // Unknown components and frames are dropped without an error, and the rest keep the order of
    // the JSON rather than that of the package's component list.
    EXPECT_EQ(c0.componentIds(), (QStringList{"acme.line.top", "acme.line.plain"}));
    EXPECT_EQ(c0.frameIds(), QStringList{"acme.line.frame"});
    EXPECT_EQ(c0.componentDescriptions().size(), 2);
    EXPECT_TRUE(c0.isComponentArray());
    EXPECT_FALSE(c0.hasOwnDsp());
    // The vendor is looked up through the system's packageId, as the orphan at the end of this
    // test shows.
    EXPECT_EQ(c0.vendorId(), 3);
    EXPECT_EQ(c0.packageId, "acme.line");
    EXPECT_EQ(c0.manufacturer, "Acme");

    const SpeakerSystemDescription c1 = library.speakerSystem("acme.line.c1");
    EXPECT_TRUE(c1.mayFlip);
    // Both setups named "a" are kept. A lookup by id finds the first, which has no elements, so
    // the third can only be reached by index.
    ASSERT_EQ(c1.setups.size(), 3);
    EXPECT_TRUE(c1.setup("a").elements.isEmpty());
    // An unknown setup id yields an empty description instead of an error, so callers check the
    // id.
    EXPECT_TRUE(c1.setup("none").id.isEmpty());
    // With no element_name given, the element takes the name of its component.
    EXPECT_EQ(c1.setup("b").elements[0].elementName, "Plain Box");
    EXPECT_EQ(c1.setups[2].elements[0].elementName, "~.top"); // the mechanics name as written
    EXPECT_EQ(c1.setups[2].elements[0].direction, (Tav::Vec3{0.0, -5.0, 0.0}));
    // Collects the models of the element's component: 7 and 9 for "~.top".
    EXPECT_EQ(c1.setups[2].dspModelIds(library), (QVector<quint16>{7, 9}));
    EXPECT_TRUE(c1.setups[2].isComplete(library));

    EXPECT_TRUE(library.speakerSystem("acme.line.c2").mayFlip);
    EXPECT_EQ(library.speakerSystem("acme.line.c2").componentIds(), (QStringList{"acme.line.plain", "acme.line.top"}));

    const SpeakerSystemDescription c3 = library.speakerSystem("acme.line.c3");
    EXPECT_FALSE(c3.mayFlip);
    // 65535 is the largest value accepted, as the type id has to fit 16 bits; 65536 is refused in
    // FaultySystemsStopThePackage.
    EXPECT_EQ(c3.dspTypeId, 65535);
    EXPECT_TRUE(c3.isFlyingRoutedFromBottom);
    EXPECT_EQ(c3.nMaxComponents, 8);
    // The ids listed by the system come first and keep their duplicate. Rules then add only what
    // is absent: "acme.line.both" is appended, while "other.set" is already there.
    EXPECT_EQ(c3.filtersetIds, (QStringList{"other.set", "other.set", "acme.line.both"}));
    EXPECT_EQ(c3.firstFiltersetId(), "other.set");
    // There is one entry for each id, duplicates included, in the same order, so index 2 is
    // "acme.line.both" with its two aliases.
    EXPECT_EQ(c3.filtersetEntries().size(), 3);
    EXPECT_EQ(c3.filtersetEntries()[2].filtermap.size(), 2);
    EXPECT_TRUE(c3.hasOwnDsp());

    const SpeakerSystemDescription c4 = library.speakerSystem("acme.line.c4");
    // Filtersets named by setups are appended in the same way: "~.both" from setup "x" is new, and
    // "~.onlylo" from "y" is already listed.
    EXPECT_EQ(c4.filtersetIds, (QStringList{"acme.line.onlylo", "acme.line.both"}));
    EXPECT_TRUE(c4.definesFilterset());
    EXPECT_TRUE(c4.mayFlip);

    // This system has none of the category-specific keys and still loads with its common fields.
    const SpeakerSystemDescription c7 = library.speakerSystem("acme.line.c7");
    EXPECT_FALSE(c7.hasOwnDsp());
    EXPECT_FALSE(c7.isComponentArray());
    EXPECT_EQ(c7.name, "Sys");

    // An unknown system id gives a default description with a null library. Its methods still have
    // to answer: 255 stands for no vendor, and the id list is empty.
    const SpeakerSystemDescription unknown = library.speakerSystem("acme.nothing");
    EXPECT_EQ(unknown.library, nullptr);
    EXPECT_EQ(unknown.vendorId(), 255);
    EXPECT_TRUE(unknown.componentIds().isEmpty());
    // The copy still points at the library, but its package is not there, which must also end in
    // 255.
    SpeakerSystemDescription orphan = c0;
    orphan.packageId = "acme.gone";
    EXPECT_EQ(orphan.vendorId(), 255);
}

TEST_F(SystemTest, FaultySystemsStopThePackage)
{
    const QString sys0 = ".speaker_systems[0]";
    // A valid category 1 system, so a case that overrides one key fails for that key alone.
    const QJsonObject cluster = systemObject(1, {{"setups", QJsonArray{setupObject("s", {element("~.plain")})}}});
    // Two error forms are expected: jpError() carries the full JSON path, fileError() just a key.
    // A default count of 6 over a maximum of 4 is refused. An undefined filterset is reported with
    // its expanded id, "acme.line.none", and a setup's filterset is checked even when the setup
    // has no elements. Vectors with two values are too short, and the category must be a number,
    // not "1".
    const struct
    {
        QJsonObject system;
        QString error;
    } cases[] = {
        {systemObject(0, {{"n_max_components", 4}, {"n_default_components", 6}, {"frame_ids", QJsonArray()},
                          {"component_ids", QJsonArray()}}),
         fileError("n_default_components", "must be <= n_max_components")},
        {systemObject(0, {{"component_ids", QJsonArray()}}), jpError(sys0 + ".frame_ids", "Expected an array.")},
        {systemObject(1, {{"setups", QJsonArray()}}), jpError(sys0 + ".setups", "Define at least one setup")},
        {systemObject(4, {{"dsp_type_id", 176}, {"filterset_rules", QJsonArray()},
                          {"setups", QJsonArray{setupObject("s", {element("~.plain")})}}}),
         fileError("speaker_system", "filterset_rules unsupported for category 4")},
        {merged(cluster, {{"system_category", 4}, {"dsp_type_id", 176}, {"filterset_ids", QJsonArray{"~.none"}}}),
         fileError("filterset_ids", "undefined filterset_id acme.line.none")},
        {merged(cluster, {{"system_category", 4}, {"dsp_type_id", 65536}}),
         jpError(sys0 + ".dsp_type_id", "Expected DeviceTypeId")},
        {systemObject(1, {{"setups", QJsonArray{setupObject("s", {}, {{"filterset", "~.none"}})}}}),
         fileError("setups", "undefined filterset_id acme.line.none")},
        {systemObject(1, {{"setups", QJsonArray{setupObject("s", {element("~.plain", {{"direction", QJsonArray{10, 20}}})})}}}),
         fileError("direction", "needs three elements (phi, theta, psi)")},
        {systemObject(1, {{"setups", QJsonArray{setupObject("s", {element("~.plain", {{"position", QJsonArray{1, 2}}})})}}}),
         jpError(sys0 + ".setups[0].elements[0].position", "Expecting an array with 3 coordinates.")},
        {merged(cluster, {{"name", 1}}), jpError(sys0 + ".name", "Expected a string.")},
        {merged(cluster, {{"system_category", "1"}}), jpError(sys0 + ".system_category", "Expected an integer.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loadSystem(c.system), c.error) << c.error.toStdString();

    // Four angles are accepted: the first three are kept and the fourth is ignored, so the length
    // test for direction is a minimum of three.
    ASSERT_EQ(loadSystem(systemObject(
                  1, {{"setups", QJsonArray{setupObject("s", {element("~.plain", {{"direction", QJsonArray{10, 20, 30, 40}},
                                                                                {"element_name", "Left"}})})}}})),
              QString());
    const Tav::SetupDescription::Element read = sys().setups[0].elements[0];
    EXPECT_EQ(read.direction, (Tav::Vec3{10.0, 20.0, 30.0}));
    // An explicit element_name takes precedence over the component's "Plain Box".
    EXPECT_EQ(read.elementName, "Left");
    EXPECT_EQ(read.position, (Tav::Vec3{0.0, 0.0, 1.0}));
    EXPECT_EQ(Tav::SetupDescription::Element().elementName, "?");
}

TEST_F(SystemTest, AWholePackageAnswersAsWritten)
{
    // Loads at format_version 3 with "other.set" still among the default filtersets, so a foreign
    // prefix is accepted there, while the system id at the end of this test is refused for it.
    ASSERT_EQ(loadSystems({systemObject(0, {{"frame_ids", QJsonArray{"~.frame"}}, {"component_ids", QJsonArray{"~.top"}}})},
                          {{"format_version", 3}, {"name", "Acme Line"}}),
              QString());
    const Tav::WbxDescription record = library.packageInfo("acme.line");
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(record.name, "Acme Line");
    // The record lists the components the package defines, in file order, and not just "~.top",
    // the one the system uses.
    EXPECT_EQ(record.componentIds, (QList<WbxId>{WbxId("acme.line.top"), WbxId("acme.line.plain")}));
    EXPECT_EQ(record.frameIds, QList<WbxId>{WbxId("acme.line.frame")});
    EXPECT_EQ(record.systemIds, QList<WbxId>{WbxId("acme.line.sys")});
    // The aliases keep their "$", the form that definesAliases() expects.
    EXPECT_EQ(library.component("acme.line.top").filterAliases(), (QSet<QString>{"$lo", "$hi"}));
    EXPECT_EQ(library.frameDescription("acme.line.frame").frameCategory, 1);
    // Mechanics are found by id for components and frames alike.
    EXPECT_EQ(library.mechanics("acme.line.plain").name, "Plain Box");
    EXPECT_EQ(library.mechanics("acme.line.frame").partId, "acme.line.frame");
    EXPECT_EQ(sys().componentIds(), QStringList{"acme.line.top"});
    // "$lo" goes through the "lo" entry of "acme.line.both" to "f1" and so has to give the same
    // filter as naming "f1" directly with no filterset.
    EXPECT_EQ(library.resolveFilter("acme.line", "$lo", "acme.line.both"), library.resolveFilter("acme.line", "f1", ""));
    // Checked ids: a system id without the package's prefix is refused at format_version 3.
    EXPECT_EQ(loadSystems({systemObject(0, {{"speaker_system_id", "other.sys"}, {"frame_ids", QJsonArray()},
                                            {"component_ids", QJsonArray()}})},
                          {{"format_version", 3}}),
              jpError(".speaker_systems[0].speaker_system_id", WbxId::message(WbxId::MissingPrefix, "other.sys")));
}
