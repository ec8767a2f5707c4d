// Names under which found devices are shown, and the signal-flow node ids.

#include "logic/scenario/devices/devicetypeexpert.h"

#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/speakerlib/libraryfixture.h"

#include <QtEndian>

#include <memory>

namespace {

// The stub device of the vendor and type with one model-info entry per name and model id.
class ExpertTestDevice : public OstTest::StubDevice
{
public:
    // Names and model ids are paired by index. The number of ids decides how many records there
    // are, so names may be shorter or missing.
    explicit ExpertTestDevice(int type, int vendor = 3, const QStringList &names = {},
                              const QVector<quint16> &modelIds = {})
    {
        QByteArray entry(Ost::DeviceData::EntrySize, '\0');
        // This byte holds the number of model-info records and has to agree with the blocks
        // appended below.
        entry[27] = char(modelIds.size());
        data = Ost::DeviceData::fromEntries({entry});
        data.setDeviceTypeId(Ost::DeviceTypeId(type));
        data.setVendorId(Ost::VendorId(quint8(vendor)));
        for (int i = 0; i < modelIds.size(); ++i) {
            Ost::ModelInfoRecord record;
            // value() gives an empty string past the end of the list, so a device built with ids
            // alone has records without names.
            record.setModelName(names.value(i));
            record.setModelId(modelIds.at(i));
            blocks.append(record.toByteArray());
        }
    }
};

QJsonObject expertElement(const QString &component)
{
    // Boxes of a setup all sit at the same place, because the name lookup is tested on their DSP
    // models and not on geometry.
    return {{"component_id", component}, {"position", QJsonArray{0.0, 0.0, 1.0}}, {"direction", QJsonArray{0.0, 0.0, 0.0}}};
}

// A system of the category and DSP type whose setups hold one, then two, then three boxes of DSP model 7.
QJsonObject expertSystem(const QString &id, const QString &name, int category, int dspType)
{
    QJsonArray setups;
    // Setup s1 has one box, s2 two and s3 three. As each box brings one DSP of model 7, a device
    // with ids {7, 7} fits s2 and one with {7, 7, 7} fits s3.
    for (int n = 1; n <= 3; ++n) {
        QJsonArray elements;
        for (int i = 0; i < n; ++i)
            elements.append(expertElement("~.box"));
        setups.append(QJsonObject{{"setup_id", QString("s%1").arg(n)}, {"name", "s"}, {"elements", elements}});
    }
    return {{"speaker_system_id", id}, {"name", name}, {"manufacturer", "Acme"}, {"system_category", category},
            {"dsp_type_id", dspType}, {"setups", setups}};
}

class DeviceTypeExpertTest : public OstTest::LibraryTest
{
protected:
    // The package "acme.line" (vendor 3) with the systems.
    void loadSystems(const QJsonArray &systems)
    {
        QJsonObject box = OstTest::componentObject("~.box", {{"type", "single_radiator"}, {"element", OstTest::pistonElement()}});
        const QJsonObject channel{{"filter", "bypass"}, {"limiter", "lim"}, {"route", 0}, {"dac_out_dbu", 10.0},
                                  {"amp_gain", 30.0}};
        // One DSP per box keeps the number of boxes equal to the number of model ids a matching
        // device must report.
        box["dsps"] = QJsonArray{QJsonObject{{"model_id", 7}, {"channels", QJsonArray{channel}}}};
        // This defines the limiter "lim" that the channel above refers to by id.
        const QJsonArray limiters{QJsonObject{
            {"limiter_id", "lim"}, {"amp_max_power", 1000.0}, {"speaker_impedance", 8.0}, {"bands", QJsonArray()}}};
        ASSERT_EQ(load(writePackage("systems.wbx", {{"limiters", limiters},
                                                    {"speaker_components", QJsonArray{box}},
                                                    {"speaker_systems", systems}})),
                  QString());
    }
};

} // namespace

TEST_F(DeviceTypeExpertTest, EntryNamesComeFirst)
{
    // Type, vendor and setup match the two-box devices below, so a system name is available in
    // each case and the entry names have to win over it.
    loadSystems({expertSystem("~.sys", "Line 12", 4, 300)});
    const Tav::Qem::DeviceTypeExpert expert(&library);
    const struct
    {
        // Equal names are merged and counted, as in "Left (x2)". Two empty names are equal as well
        // but count as no name, so the library is asked next.
        QStringList names;
        const char *shown;
    } cases[] = {{{"Left", "Left"}, "Left (x2)"},
                 // Names that differ give no entry name: the library's system matches the two boxes.
                 {{"Left", "Right"}, "Line 12"},
                 {{"", ""}, "Line 12"}};
    for (const auto &c : cases) {
        const ExpertTestDevice device(300, 3, c.names, {7, 7});
        EXPECT_EQ(expert.displayName(&device, false), c.shown) << c.names.join(",").toStdString();
    }
    // A single named entry is shown without a count.
    const ExpertTestDevice single(300, 3, {"Solo"}, {7});
    EXPECT_EQ(expert.displayName(&single, true), "Solo");
}

TEST_F(DeviceTypeExpertTest, SystemsMatchOnVendorTypeCategoryAndSetupModels)
{
    loadSystems({expertSystem("~.a", "Cluster", 1, 300), expertSystem("~.b", "", 4, 301),
                 expertSystem("~.c", "Line 12", 4, 300), expertSystem("~.d", "Low", 4, 255)});
    const Tav::Qem::DeviceTypeExpert expert(&library);
    const struct
    {
        int type;
        int vendor;
        // The devices have no entry names, so the result depends on the library or the key. The
        // key holds a model only for a single id: {7} ends in 0007, while {7, 7} and {7, 9} end in
        // 0000.
        QVector<quint16> models;
        QString shown;
    } cases[] = {
        {300, 3, {7, 7}, "Line 12"},        // the second setup of the category-4 system
        {300, 3, {7, 7, 7}, "Line 12"},     // its third
        {301, 3, {7}, "-- unknown --"},     // a system without name
        {300, 4, {7, 7}, "0x04:012c:0000"}, // another vendor's
        {300, 3, {7, 9}, "0x03:012c:0000"}, // no setup of those models
        {300, 3, {}, "0x??:????:????"},    // no model ids
        {255, 3, {7}, "0x03:00ff:0007"},    // never looked up
    };
    for (const auto &c : cases) {
        const ExpertTestDevice device(c.type, c.vendor, {}, c.models);
        // The key is asked for here, but a matched system without a name still gives "-- unknown
        // --": the match counts, and the key is not used in its place.
        EXPECT_EQ(expert.displayName(&device, true), c.shown) << c.type << " " << c.vendor;
    }
}

TEST_F(DeviceTypeExpertTest, WithoutLibraryTheTypeNameOrTheKey)
{
    // Nothing is loaded into this library, so no system can match. The test owns it separately
    // from the fixture's library to be able to destroy it further down.
    auto owned = std::make_unique<Tav::SpeakerLibrary>(nullptr);
    const Tav::Qem::DeviceTypeExpert expert(owned.get());
    // The calls go through the base type, which is how code that knows only the interface uses the
    // expert.
    const Tav::DeviceTypeExpert &seam = expert;
    const struct
    {
        // 127 and 128 lie on either side of the point where a type starts to have a name of its
        // own. Below it the flag chooses between the key and "unknown"; for 128 and 176 it makes
        // no difference.
        int type;
        const char *withKey;
        const char *withoutKey;
    } cases[] = {{176, "DSP type 176", "DSP type 176"},
                 {128, "DSP type 128", "DSP type 128"},
                 {127, "0x03:007f:0007", "unknown"},
                 {0, "0x03:0000:0007", "unknown"}};
    for (const auto &c : cases) {
        const ExpertTestDevice device(c.type, 3, {}, {7});
        EXPECT_EQ(seam.displayName(&device, true), c.withKey) << c.type;
        EXPECT_EQ(seam.displayName(&device, false), c.withoutKey) << c.type;
        // Passing null as the second argument gives the same names as an expert on an empty
        // library.
        EXPECT_EQ(Tav::Qem::deviceDisplayName(&device, nullptr, true), c.withKey) << c.type;
    }
    // A null device is accepted and gets a placeholder name.
    EXPECT_EQ(seam.displayName(nullptr, true), "?");

    // The library goes while the expert lives: names are made without it.
    loadSystems({expertSystem("~.c", "Line 12", 4, 300)});
    const Tav::Qem::DeviceTypeExpert onFixture(&library);
    const ExpertTestDevice device(300, 3, {}, {7});
    EXPECT_EQ(onFixture.displayName(&device, false), "Line 12");
    // The expert was given a plain pointer and does not own the library, so it has to notice that
    // the library is gone before it makes the next name.
    owned.reset();
    const ExpertTestDevice other(127, 3, {}, {7});
    EXPECT_EQ(seam.displayName(&other, false), "unknown");
}

TEST(SignalFlowNodeIds, Formats)
{
    // The second argument is a count. With 0 the plain id is returned, while 1 already adds the
    // index, so "component.3" and "component.3.0" are different nodes.
    EXPECT_EQ(Tav::Qem::componentNodeId(3, 0), QStringList({"component.3"}));
    EXPECT_EQ(Tav::Qem::componentNodeId(3, 2), QStringList({"component.3.0", "component.3.1"}));
    EXPECT_EQ(Tav::Qem::componentNodeId(10, 1), QStringList({"component.10.0"}));
    EXPECT_EQ(Tav::Qem::hardwareInputNodeId(20), "hwi.20");
    EXPECT_EQ(Tav::Qem::hardwareOutputNodeId(0), "hwo.0");
    EXPECT_EQ(Tav::Qem::amplifierNodeId(12), "amp.12");
    EXPECT_EQ(Tav::Qem::systemNodeId(), "system");
}

TEST(PresetLibraryCheck, NoDeviceNamesAKind)
{
    const ExpertTestDevice device(176, 3, {}, {7});
    // With nothing to compare against the answer is no, whether or not a device is given.
    EXPECT_FALSE(Tav::isPresetLibraryOutdated(&device, nullptr, nullptr));
    EXPECT_FALSE(Tav::isPresetLibraryOutdated(nullptr, nullptr, nullptr));
}
