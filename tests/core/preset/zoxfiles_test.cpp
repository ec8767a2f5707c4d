/*
 * Loads the built-in description files once for the whole suite and checks what the loader made of
 * them. The base file goes first, then the others through the same loader, and the results sit in
 * static members that the tests read. The tests move from the set as a whole, where base types
 * must be shared objects, to value conversion, to types that vary by file, and to the children a
 * new item gets. A loading error is kept as text, so tests on the fixture check it before touching
 * a description.
 */
#include "core/preset/descriptionloader.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/tiaddr.h"
#include "tests/core/preset/xmllint.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Ost;

namespace {

// The built-in description files, read from the source tree.
QString zoxPath(const QString &file)
{
    // The path is relative to the directory named by OST_TEST_DATA, so that variable must be set
    // for the files to be found.
    return QDir(qEnvironmentVariable("OST_TEST_DATA")).filePath("../../resources/zox/" + file);
}

// What a loaded file must report: name is the description's own name, rootDisplayName the name of
// its configuration type.
struct FileInfo
{
    const char *file;
    const char *name;
    const char *rootDisplayName;
};

const FileInfo kFiles[] = {
    {"dsp.zox", "kyr", "KYR generic"},
    {"dsp1.zox", "vt9", "VT9 FIR"},
    {"dsp2.zox", "kyr", "MURN - preset format version 2"},
    {"dsp_user.zox", "kyr-user", "KYR User Preset"},
    {"virtual_matrix.zox", "virtual-matrix", "System Virtual Matrix"},
    {"gx.zox", "gx", "GX-Config"},
    {"tobr.zox", "gx-core", "GX-Core Preset"},
    {"dsp_amp_xover.zox", "dsp-amp-xover", "Speaker Crossover"},
    {"dsp_amp_global.zox", "dsp-amp-global", "DSP Amp Global"},
};

QStringList g_zoxMessages;

void collectZoxMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings and anything more severe are kept; a silent load leaves the list empty.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_zoxMessages << message;
}

// Loads the set once in its loading order, as start-up does.
class ZoxFiles : public ::testing::Test
{
protected:
    // Exceptions are caught here so that the previous message handler is put back in either case
    // and the tests can report the cause through s_error.
    static void SetUpTestSuite()
    {
        g_zoxMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(&collectZoxMessage);
        try {
            DescriptionLoader loader;
            loader.loadBase(zoxPath("system_base.zox"));
            const PresetDescription *base = loader.base("system-base");
            // Without the base the types stay empty, and the later check on their number fails
            // instead of a null pointer being used.
            if (base) {
                // Taken before the loader goes out of scope; the shared pointers keep the types
                // alive for the comparisons.
                const auto &types = base->allItemProperties();
                for (auto it = types.cbegin(); it != types.cend(); ++it)
                    s_baseTypes[it.key()] = it.value();
                s_baseRoot = base->rootItem();
            }
            for (const FileInfo &f : kFiles) {
                auto d = std::make_unique<PresetDescription>();
                loader.load(zoxPath(f.file), d.get());
                // Reached only if the load succeeded. A throw leaves this file and those after it
                // out of the map.
                s_descriptions[f.file] = std::move(d);
            }
        } catch (const std::exception &e) {
            s_error = e.what();
        }
        qInstallMessageHandler(previous);
        s_loadMessages = g_zoxMessages;
    }
    static void TearDownTestSuite() { s_descriptions.clear(); }

    // Throws std::out_of_range for a file that did not load, which is why the fixture's tests
    // assert on s_error first.
    static const PresetDescription &d(const char *file) { return *s_descriptions.at(file); }
    static const ItemProperties &type(const char *file, const char *tag)
    {
        // A missing type becomes an exception naming file and tag, not a null dereference. Tests
        // that expect a type to be absent must ask itemProperties directly.
        const ItemProperties *p = d(file).itemProperties(tag);
        if (!p)
            throw std::runtime_error(std::string(file) + " has no " + tag);
        return *p;
    }
    // Tags of a new item's children, in order.
    static QStringList defaultChildren(const char *file, const char *tag)
    {
        QStringList tags;
        for (const ItemProperties *child : type(file, tag).defaultChildren())
            tags << child->xmlTag();
        return tags;
    }

    // Keyed by file name. The map owns the descriptions, so references from d() and type() last
    // until the suite is torn down.
    static inline std::map<std::string, std::unique_ptr<PresetDescription>> s_descriptions;
    static inline std::map<QString, std::shared_ptr<ItemProperties>> s_baseTypes;
    static inline QString s_baseRoot;
    static inline std::string s_error;
    static inline QStringList s_loadMessages;
};

} // namespace

// Does not use the fixture, so it still reports on the XML when loading fails.
TEST(ZoxFilesXml, XmllintAcceptsEveryFile)
{
    EXPECT_TRUE(xmllintAcceptsFile(zoxPath("system_base.zox")));
    for (const FileInfo &f : kFiles)
        EXPECT_TRUE(xmllintAcceptsFile(zoxPath(f.file))) << f.file;
}

TEST_F(ZoxFiles, AllLoadSilentlyAndShareTheBaseTypes)
{
    ASSERT_EQ(s_error, "");
    EXPECT_TRUE(s_loadMessages.isEmpty()) << s_loadMessages.join('\n').toStdString();
    // Must stop here on a wrong number, because an empty map would let the loop over the base
    // types pass without checking anything.
    ASSERT_EQ(s_baseTypes.size(), 82u);
    EXPECT_EQ(s_baseRoot, "configuration");
    for (const FileInfo &f : kFiles) {
        const PresetDescription &desc = d(f.file);
        EXPECT_EQ(desc.name(), f.name) << f.file;
        EXPECT_EQ(desc.rootItem(), "configuration") << f.file;
        EXPECT_FALSE(desc.hasRoutingMatrix()) << f.file;
        EXPECT_EQ(type(f.file, "configuration").name(), f.rootDisplayName) << f.file;
        EXPECT_EQ(defaultChildren(f.file, "configuration"), QStringList{"device"}) << f.file;
        // Compares addresses, not contents: a description must hand out the very object of the
        // base, and an equal copy would fail.
        for (const auto &entry : s_baseTypes)
            EXPECT_EQ(desc.itemProperties(entry.first), entry.second.get()) << f.file << " " << entry.first.toStdString();
        // Every rule names a type the description holds, so the tree can be built from every structure type.
        const auto &types = desc.allItemProperties();
        for (auto it = types.cbegin(); it != types.cend(); ++it) {
            // A rule whose child type was not resolved holds a null pointer, which would break
            // building a tree.
            for (const FamilyRule &rule : it.value()->childRules())
                EXPECT_NE(rule.child, nullptr) << f.file << " " << it.key().toStdString();
        }
    }
}

TEST_F(ZoxFiles, BaseTypesConvertAsTheDevicesExpect)
{
    ASSERT_EQ(s_error, "");
    const char *f = "dsp.zox";
    // The two ends fit ten steps per unit counted from -80: (20 + 80) * 10 = 1000. The same idea
    // gives 0.7 * 400 = 280 for quality and 24000 * 2 = 48000 for frequency.
    EXPECT_EQ(type(f, "gain").binaryValue(-80.0), 0);
    EXPECT_EQ(type(f, "gain").binaryValue(20.0), 1000);
    EXPECT_EQ(type(f, "quality").binaryValue(0.7), 280);
    EXPECT_EQ(type(f, "frequency").binaryValue(24000.0), 48000);
    EXPECT_EQ(type(f, "samplerate").defaultValue(), QVariant(48000));
    // The binary value of the sample rate is a code, not the rate itself: 48000 is sent as 1.
    EXPECT_EQ(type(f, "samplerate").binaryValue(type(f, "samplerate").defaultValue()), 1);
    EXPECT_EQ(type(f, "eqtype").defaultValue(), QVariant(4));
    EXPECT_EQ(type(f, "inputtype").defaultValue(), QVariant(0));
    EXPECT_EQ(type(f, "inputtype").valueList().size(), 26);
    // Index 25 is the last of the 26 entries, so an entry added or lost in the middle shows up
    // here.
    EXPECT_EQ(type(f, "inputtype").valueList().at(25), "AesSum34");
    EXPECT_EQ(type(f, "ir-windowing").indexOfValue("true"), 1);
    EXPECT_EQ(type(f, "ir-windowing").indexOfValue("false"), 0);
    // The default is the index of "true" in the value list, whereas stereo-link below has a real
    // bool.
    EXPECT_EQ(type(f, "ir-windowing").defaultValue(), QVariant(1));
    EXPECT_EQ(type(f, "amp-id").defaultValue().toString(), "");
    EXPECT_EQ(type(f, "stereo-link").defaultValue(), QVariant(false));
    EXPECT_EQ(type(f, "name").defaultValue(), QVariant("NoName"));
    EXPECT_EQ(type(f, "name").max(), 22);
    EXPECT_EQ(type(f, "rariza-gain").name(), "Dante Rariza Gain");
    EXPECT_EQ(type(f, "rariza-gain").binaryValue(-120.0), 0);
    // Asked through the description, since type() would throw for an absent tag.
    EXPECT_EQ(d(f).itemProperties("ultimo-gain"), nullptr);
    EXPECT_EQ(type(f, "fir").type(), QMetaType::type("FloatVector"));
    // QMetaType::type gives 0 for an unregistered name, so without this line the check above could
    // pass as 0 equal to 0.
    EXPECT_NE(type(f, "fir").type(), 0);
    EXPECT_EQ(type(f, "maxv").binaryValue(2.29), 229);
}

TEST_F(ZoxFiles, DeviceSpecificLeafTypes)
{
    ASSERT_EQ(s_error, "");
    // The bool fields say whether a type exists in the file; where one is false, the numbers next
    // to it are placeholders that are not read.
    struct Case
    {
        const char *file;
        const char *limiterDefault, *xoverDefault; // null: not defined
        double extgainDefault;
        bool outputMap;
        double outputMapMax, outputMapDefault;
        bool analogGain;
        double analogMin, analogMax, analogOffset;
    };
    const Case cases[] = {
        {"dsp.zox", "Off", "Off", 26, true, 5, -1, true, -100, 20, 1200},
        {"dsp1.zox", "Simple", "FIR (no Speaker Compensation)", 0, true, 3, -1, false, 0, 0, 0},
        {"dsp2.zox", "Off", "Off", 0, true, std::numeric_limits<double>::max(), 0, true, -80, 50, 800},
        {"dsp_user.zox", nullptr, nullptr, 26, false, 0, 0, false, 0, 0, 0},
        {"gx.zox", nullptr, nullptr, 0, false, 0, 0, false, 0, 0, 0},
        {"tobr.zox", nullptr, nullptr, 26, true, 5, -1, true, -100, 20, 1200},
        {"dsp_amp_xover.zox", "Off", "Off", 26, true, 5, -1, true, -100, 20, 1200},
        {"dsp_amp_global.zox", nullptr, nullptr, 26, false, 0, 0, true, -100, 40, 1200},
    };
    for (const Case &c : cases) {
        const PresetDescription &desc = d(c.file);
        // Presence and absence both count. limiterDefault also decides whether xover-type is
        // looked at, so the two strings must be given together.
        ASSERT_EQ(desc.itemProperties("limiter-type") != nullptr, c.limiterDefault != nullptr) << c.file;
        if (c.limiterDefault) {
            const ItemProperties &t = type(c.file, "limiter-type");
            // The stored default is an index; going through the value list checks the index and
            // the order of the entries at once.
            EXPECT_EQ(t.valueList().at(t.defaultValue().toInt()), c.limiterDefault) << c.file;
            const ItemProperties &x = type(c.file, "xover-type");
            EXPECT_EQ(x.valueList().at(x.defaultValue().toInt()), c.xoverDefault) << c.file;
        }
        const ItemProperties &ext = type(c.file, "extgain");
        EXPECT_EQ(ext.defaultValue().toDouble(), c.extgainDefault) << c.file;
        EXPECT_EQ(ext.max(), 650) << c.file;
        EXPECT_EQ(ext.binaryValue(26.0), 260) << c.file;
        // Asserted before type() is called, which would throw if the file lacked the tag.
        ASSERT_EQ(desc.itemProperties("output-map") != nullptr, c.outputMap) << c.file;
        if (c.outputMap) {
            EXPECT_EQ(type(c.file, "output-map").max(), c.outputMapMax) << c.file;
            EXPECT_EQ(type(c.file, "output-map").defaultValue().toDouble(), c.outputMapDefault) << c.file;
        }
        ASSERT_EQ(desc.itemProperties("analog-gain") != nullptr, c.analogGain) << c.file;
        if (c.analogGain) {
            const ItemProperties &a = type(c.file, "analog-gain");
            EXPECT_EQ(a.min(), c.analogMin) << c.file;
            EXPECT_EQ(a.max(), c.analogMax) << c.file;
            // The raw value of 0.0 is listed separately because it does not follow from the
            // minimum: with -100 the files give 1200, and with -80 dsp2.zox gives 800.
            EXPECT_EQ(a.binaryValue(0.0), c.analogOffset) << c.file;
        }
    }
    EXPECT_EQ(type("gx.zox", "pilot-threshold").binaryValue(-10), 10);
    EXPECT_EQ(type("gx.zox", "pilot-frequency").defaultValue().toDouble(), 19000);
    EXPECT_EQ(type("dsp_amp_xover.zox", "product-line-name").max(), 23);
    EXPECT_EQ(type("dsp_amp_xover.zox", "description").max(), 280);
    EXPECT_EQ(type("dsp_amp_global.zox", "colour").typeName(), "QColor");
    EXPECT_EQ(type("dsp_amp_global.zox", "input-ref").defaultValue().toInt(), 255);
}

TEST_F(ZoxFiles, NewTreesFollowTheFamilyRules)
{
    ASSERT_EQ(s_error, "");
    // The whole list is compared, so order matters. A single input is created although up to eight
    // are allowed: default children and maximum are separate properties of a rule.
    EXPECT_EQ(defaultChildren("dsp.zox", "device"),
              QStringList({"name", "input", "output", "powerlimiter", "hardwareoutput", "measurement-mic-distance",
                           "gain", "analog-gain", "aes-gain", "rariza-gain", "samplerate", "auto-pre-delay",
                           "xover-type", "fallback-to-analog", "fallback-to-aes", "spl-locked", "delay-locked"}));
    EXPECT_EQ(defaultChildren("dsp.zox", "input"),
              QStringList({"gain", "delay", "inputtype", "mute", "phase-inversion", "global-fir-target"}));
    const QStringList dspOutput = defaultChildren("dsp.zox", "output");
    EXPECT_EQ(dspOutput.count("band-peaklimiter"), 2);
    EXPECT_EQ(dspOutput.count("band-rmslimiter"), 2);
    // No eq or active is created directly under an output; the eq belongs to the band limiters
    // checked below.
    EXPECT_EQ(dspOutput.count("eq"), 0);
    EXPECT_EQ(dspOutput.count("active"), 0);
    EXPECT_EQ(defaultChildren("dsp.zox", "band-peaklimiter").count("eq"), 1);
    EXPECT_EQ(defaultChildren("dsp.zox", "band-rmslimiter").count("eq"), 1);
    const QStringList xfir = defaultChildren("dsp.zox", "crossover-fir");
    for (const char *tag : {"characteristic", "order", "frequency", "window-parameter", "window-type"})
        EXPECT_EQ(xfir.count(tag), 2) << tag;
    // The limit belongs to the file, not to the shared tag: the same pair allows 99 here and 10 in
    // dsp1.zox.
    EXPECT_EQ(d("dsp.zox").maxChildren("crossover-fir", "eq"), 99);
    EXPECT_EQ(d("dsp1.zox").maxChildren("crossover-fir", "eq"), 10);

    EXPECT_EQ(d("dsp.zox").maxChildren("device", "input"), 8);
    EXPECT_EQ(d("dsp.zox").maxChildren("device", "stereo-link"), 7);
    // Addresses are pairs of tag and zero-based index, so eight inputs run from 0 to 7 and 8 is
    // the first invalid one. The valid address also goes one level deeper, to the gain of the last
    // input.
    EXPECT_FALSE(d("dsp.zox").isValidAddress(TIAddr({"device", 0, "input", 8})));
    EXPECT_TRUE(d("dsp.zox").isValidAddress(TIAddr({"device", 0, "input", 7, "gain", 0})));

    EXPECT_EQ(defaultChildren("tobr.zox", "input").count("eq"), 8);
    EXPECT_EQ(defaultChildren("tobr.zox", "device").count("hardwareoutput"), 0);
    // A maximum of 0 means the child is not allowed at all, which is stronger than just not being
    // created by default.
    EXPECT_EQ(d("tobr.zox").maxChildren("device", "hardwareoutput"), 0);
    EXPECT_EQ(defaultChildren("tobr.zox", "component-spec-mini"),
              QStringList({"vendor-id", "device-type-id", "model-id", "component-idx"}));

    // These children are optional: a new device starts with none and can take up to four of each.
    const QStringList global = defaultChildren("dsp_amp_global.zox", "device");
    for (const char *tag : {"input", "output", "amp"}) {
        EXPECT_EQ(global.count(tag), 0) << tag;
        EXPECT_EQ(d("dsp_amp_global.zox").maxChildren("device", tag), 4) << tag;
    }
    // Here a new device starts full, with all six outputs it may have.
    EXPECT_EQ(defaultChildren("dsp2.zox", "device").count("output"), 6);
    EXPECT_EQ(d("dsp2.zox").maxChildren("device", "output"), 6);
    EXPECT_EQ(defaultChildren("dsp1.zox", "device").count("output-map"), 4);
    EXPECT_EQ(defaultChildren("gx.zox", "device").count("xhardwareinput"), 2);
    EXPECT_EQ(d("virtual_matrix.zox").maxChildren("device", "output"), 999);
    EXPECT_EQ(defaultChildren("dsp_amp_xover.zox", "speaker-meta").count("nominal-band"), 2);

    // The eq ends with is-special in four files only.
    const QStringList eq{"eqtype", "frequency", "gain", "quality", "active"};
    for (const FileInfo &f : kFiles) {
        const std::string file = f.file;
        // is-special must come last, after the five common children; in the other files its
        // presence would fail the comparison.
        const bool special = file == "dsp.zox" || file == "dsp2.zox" || file == "tobr.zox" || file == "dsp_amp_xover.zox";
        EXPECT_EQ(defaultChildren(f.file, "eq"), special ? eq + QStringList{"is-special"} : eq) << file;
    }
}
