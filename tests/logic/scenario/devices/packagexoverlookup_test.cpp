/*
 * These tests check a lookup that collects the preset lists of the speaker library's packages when
 * it is built and answers from them afterwards. containsAll() tells whether the lists hold every
 * key asked for, and presetFor() fetches the preset from the first package, by id, that has the
 * key. Packages therefore have to be added before the lookup is made.
 */
#include "core/preset/tiaddr.h"
#include "logic/scenario/devices/packagexoverlookup.h"
#include "tests/logic/scenario/amplifierfixture.h"

namespace {

using PackageXoverLookupTest = OstTest::AmplifierScenarioTest;

// Component and product line are fixed to the values that the added packages are found under, so
// tests vary only the preset id.
Ost::XoverPresetKey keyOf(const QString &presetId)
{
    return {presetId, QStringLiteral("sc"), QStringLiteral("pl")};
}

QString presetIdOf(const std::shared_ptr<Ost::DPreset> &preset)
{
    // A missing preset becomes an empty string, so a comparison fails cleanly and no null pointer
    // is followed.
    return preset ? preset->value(Ost::TIAddr{"device", "speaker-meta", "preset-id"}).toString() : QString();
}

} // namespace

TEST_F(PackageXoverLookupTest, WithoutPackagesNothingIsFound)
{
    const Tav::PackageXoverLookup lookup(speakers);
    // An empty request is met by any lookup, even by one without a library.
    EXPECT_TRUE(lookup.containsAll({}));
    EXPECT_FALSE(lookup.containsAll({keyOf("x")}));
    EXPECT_FALSE(lookup.presetFor(keyOf("x")));
    const Tav::PackageXoverLookup noLibrary(nullptr);
    EXPECT_TRUE(noLibrary.containsAll({}));
    EXPECT_FALSE(noLibrary.presetFor(keyOf("x")));
}

TEST_F(PackageXoverLookupTest, PackagesAreTriedInIdOrder)
{
    // b.pkg is added first on purpose: the order of ids has to decide, not the order of adding.
    addXoverPackage("b.pkg", {"shared", "onlyB"});
    addXoverPackage("a.pkg", {"onlyA", "shared"});
    const Tav::PackageXoverLookup lookup(speakers);
    EXPECT_TRUE(lookup.containsAll({keyOf("onlyB"), keyOf("shared"), keyOf("onlyA")}));
    EXPECT_FALSE(lookup.containsAll({keyOf("onlyA"), keyOf("missing")}));
    // The product line is part of the key, so a known preset id with another line is not found.
    EXPECT_FALSE(lookup.containsAll({keyOf("onlyA"), {"onlyA", "sc", "other line"}}));

    // "shared" is row 1 of a.pkg and row 0 of b.pkg: the row's name tells which package gave it.
    const auto shared = lookup.presetFor(keyOf("shared"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(presetIdOf(shared), "shared");
    EXPECT_EQ(shared->value(Ost::TIAddr{"device", "name"}).toString(), "shared");
    EXPECT_EQ(lookup.lists.firstKey(), "a.pkg");
    // std::get throws if the location is not a row number, so this also checks which kind of
    // location a package entry has.
    EXPECT_EQ(std::get<qint32>(lookup.lists.first().find(keyOf("shared")).location), 1);
    EXPECT_EQ(presetIdOf(lookup.presetFor(keyOf("onlyB"))), "onlyB");
    EXPECT_FALSE(lookup.presetFor(keyOf("missing")));
}

TEST_F(PackageXoverLookupTest, LaterPackagesAreNotSeen)
{
    addXoverPackage("a.pkg", {"first"});
    const Tav::PackageXoverLookup lookup(speakers);
    addXoverPackage("b.pkg", {"second"});
    EXPECT_TRUE(lookup.containsAll({keyOf("first")}));
    EXPECT_FALSE(lookup.containsAll({keyOf("second")}));
    EXPECT_FALSE(lookup.presetFor(keyOf("second")));
    // A lookup built now sees the second package, which shows that the older one kept the state of
    // its construction.
    EXPECT_TRUE(Tav::PackageXoverLookup(speakers).containsAll({keyOf("second")}));
}

TEST_F(PackageXoverLookupTest, InfoOfADeviceSlotGivesNoPreset)
{
    addXoverPackage("a.pkg", {"onDevice"});
    Tav::PackageXoverLookup lookup(speakers);
    Ost::XoverPresetInfoList list;
    Ost::XoverPresetInfo info;
    info.presetId = "onDevice";
    info.speakerComponentId = "sc";
    info.productLineId = "pl";
    list.insert(info);
    // The package's list is replaced by one whose entry was not given a package row. The key is
    // still found, but there is no row to read a preset from.
    lookup.lists["a.pkg"] = list;
    EXPECT_TRUE(lookup.containsAll({keyOf("onDevice")}));
    EXPECT_FALSE(lookup.presetFor(keyOf("onDevice")));
}
