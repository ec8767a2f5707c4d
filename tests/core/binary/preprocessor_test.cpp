// Splitting device presets into component presets and joining them, and the Gx preset context.

#include "core/binary/abstractpresetpreprocessor.h"
#include "core/binary/gx/presetcontext.h"
#include "core/binary/gx/presetpreprocessor.h"
#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Ost;
using OstTest::failureOf;

namespace {

// One device-data entry: type at byte 0, component count at byte 27, name from byte 33.
DeviceData deviceOf(int type, int components)
{
    // The entry starts out as zeros, so fields not set below read as 0 and the bytes after the
    // three letters of the name are 0 as well.
    QByteArray e(DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(type), e.data());
    e[27] = char(components);
    std::memcpy(e.data() + 33, "Amp", 3);
    return DeviceData::fromEntries({e});
}

// A Gx preset whose output i has delay i, with a Gx context dividing its outputs.
std::unique_ptr<DPreset> dividedPreset(int pti, int outputs, const QVector<int> &division)
{
    auto p = binaryTestRepo().preset(pti);
    p->setChildCount(TIAddr{"device"}, "output", outputs);
    // The delay serves as a mark of origin: after a split or a join it tells which source output
    // an item came from, whatever its new index is.
    for (int i = 0; i < outputs; ++i)
        p->deviceItem()->child("output", i)->child("delay")->setBinaryValue(i);
    // With an empty division the preset gets no Gx context here, and splitting it for a
    // two-component device then reports 0 components in the preset.
    if (!division.isEmpty()) {
        auto context = std::make_shared<GxBin::PresetContext>(257);
        context->outDivision = division;
        p->setContext(context);
    }
    return p;
}

// Reads the marks back in tree order through the binary conversion that set them, so the result is
// plain source indices such as {2, 3, 4, 5}.
QVector<int> delaysOf(const DPreset &p)
{
    QVector<int> delays;
    for (const TreeItem *o : p.deviceItem()->children("output"))
        delays.append(o->child("delay")->itemProperties()->binaryValue(o->childValue("delay")));
    return delays;
}

// The device child of the multi-component type that holds its component index.
TIAddr componentIdxAddr()
{
    // The tag in the middle is looked up in the tree instead of being spelled out, and the static
    // keeps the result for later calls. If no device child had the item, the address would be
    // empty.
    static const TIAddr addr = [] {
        const auto p = binaryTestRepo().preset(252);
        for (const TreeItem *c : p->deviceItem()->childItems())
            if (c->hasChild("component-idx"))
                return TIAddr{"device", c->xmlTag(), "component-idx"};
        return TIAddr{};
    }();
    return addr;
}

class Preprocessors : public ::testing::Test
{
protected:
    // deleteLater() takes effect in an event loop, and these tests run none; sending the deferred
    // deletes here frees such objects at the end of each test.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Borrowed from the repository; the fixture does not delete it.
    AbstractPresetPreprocessor *gx = binaryTestRepo().preprocessor(257);
};

} // namespace

TEST_F(Preprocessors, RepositoryHandsOutTheGxOneForItsDeviceTypes)
{
    // The cast gives null for any other class, so the checks pin the concrete preprocessor and not
    // merely that there is one.
    for (int type : {257, 1025, 273})
        EXPECT_NE(dynamic_cast<GxBin::PresetPreprocessor *>(binaryTestRepo().preprocessor(type)), nullptr)
            << type;
    EXPECT_NE(dynamic_cast<TrivialPresetPreprocessor *>(binaryTestRepo().preprocessor(6)), nullptr);
}

// A split holds the division against two numbers: its entry count against the components of the
// device, and its sum against the outputs of the preset. A one-component device gets an empty list
// without a failure, even though the division in that case has two entries.
TEST_F(Preprocessors, SplitFollowsTheOutDivision)
{
    struct Case
    {
        int pti;
        int components;
        QVector<int> division;
        QVector<int> partOutputs; // empty: no parts
        const char *failure;
    };
    // In the last case -1 and 7 add up to the 6 outputs and are still refused, so a negative entry
    // fails by itself; the message then shows two equal numbers.
    const Case cases[] = {
        {251, 2, {2, 4}, {2, 4}, ""},
        {252, 2, {2, 4}, {2, 4}, ""},
        {252, 3, {1, 2, 3}, {1, 2, 3}, ""},
        {251, 1, {2, 4}, {}, ""},
        {251, 3, {2, 4}, {}, "Component number mismatch: 3 in device, 2 in preset"},
        {251, 2, {}, {}, "Component number mismatch: 2 in device, 0 in preset"},
        {251, 2, {2, 3}, {}, "Output number mismatch: 5 in out-division, 6 in preset"},
        {251, 2, {2, 5}, {}, "Output number mismatch: 7 in out-division, 6 in preset"},
        {251, 2, {-1, 7}, {}, "Output number mismatch: 6 in out-division, 6 in preset"},
    };
    for (const Case &c : cases) {
        const auto preset = dividedPreset(c.pti, 6, c.division);
        // The source preset must come out unchanged whether the split succeeds or fails.
        const QByteArray before = preset->toXml();
        QList<DPreset *> parts;
        const QString failure =
            failureOf([&] { parts = gx->preprocess(*preset, deviceOf(257, c.components)); });
        EXPECT_EQ(preset->toXml(), before);
        if (*c.failure) {
            EXPECT_EQ(failure,
                      QStringLiteral("Preset \"NoName\" is not compatible to Device \"Amp\": ") + c.failure)
                << c.pti << " " << c.components;
            continue;
        }
        ASSERT_EQ(failure, QString());
        // This has to stop the test on a mismatch, because the loop below indexes partOutputs by
        // part.
        ASSERT_EQ(parts.size(), c.partOutputs.size());
        int first = 0;
        for (int i = 0; i < parts.size(); ++i) {
            // The parts belong to the caller, so each one is freed at the end of its turn.
            std::unique_ptr<DPreset> part(parts.at(i));
            // For the division {1, 2, 3} the parts must hold the delays {0}, {1, 2} and {3, 4, 5};
            // first moves on by the size of each part.
            QVector<int> expected;
            for (int m = 0; m < c.partOutputs.at(i); ++m)
                expected.append(first + m);
            first += c.partOutputs.at(i);
            EXPECT_EQ(delaysOf(*part), expected) << c.pti << " part " << i;
            EXPECT_EQ(part->presetTypeId(), c.pti);
            EXPECT_EQ(part->deviceItem()->childCount("input"), preset->deviceItem()->childCount("input"));
            // The index counts the parts from 0. Presets of type 251 have no such item, so it is
            // read only where present, and the check after it ties that presence to type 252.
            if (part->contains(componentIdxAddr())) {
                EXPECT_EQ(part->value(componentIdxAddr()).toInt(), i);
            }
            EXPECT_EQ(c.pti == 252, part->contains(componentIdxAddr()));
        }
    }
}

TEST_F(Preprocessors, JoinPutsThePartsOutputsInOrder)
{
    const auto preset = dividedPreset(252, 6, {2, 4});
    // As the parent it frees the parts and the preset joined from them, so nothing in this half is
    // deleted by hand.
    QObject owner;
    QList<DPreset *> parts = gx->preprocess(*preset, deviceOf(257, 2));
    for (DPreset *p : parts)
        p->setParent(&owner);
    DPreset *joined = gx->unprocess(parts, deviceOf(257, 2));
    EXPECT_NE(joined, parts.first());
    EXPECT_EQ(joined->parent(), &owner);
    EXPECT_EQ(delaysOf(*joined), (QVector<int>{0, 1, 2, 3, 4, 5}));
    // A joined preset carries -1 in place of the 0 and 1 of its parts.
    EXPECT_EQ(joined->value(componentIdxAddr()).toInt(), -1);
    // The division is rebuilt from the output counts of the parts, 2 and 4.
    EXPECT_EQ(joined->value(TIAddr{"context", "out-division"}).value<QVector<int>>(), (QVector<int>{2, 4}));
    EXPECT_EQ(joined->value(TIAddr{"context", "device-type-id"}).toInt(), 257);
    // The parts are left as they were.
    EXPECT_EQ(parts.at(1)->value(componentIdxAddr()).toInt(), 1);
    EXPECT_EQ(delaysOf(*parts.at(1)), (QVector<int>{2, 3, 4, 5}));

    // One part: that very object.
    DPreset *single = gx->unprocess({parts.at(1)}, deviceOf(273, 2));
    // A lone part is changed in place: the object that held index 1 until now holds -1, a division
    // made of its own four outputs, and the type 273 of the device passed in.
    EXPECT_EQ(single, parts.at(1));
    EXPECT_EQ(single->value(componentIdxAddr()).toInt(), -1);
    EXPECT_EQ(single->value(TIAddr{"context", "out-division"}).value<QVector<int>>(), QVector<int>{4});
    EXPECT_EQ(single->value(TIAddr{"context", "device-type-id"}).toInt(), 273);

    // Parts without the component index (gx.zox) join in list order.
    const auto plain = dividedPreset(251, 3, {1, 2});
    const QList<DPreset *> plainParts = gx->preprocess(*plain, deviceOf(257, 2));
    // These parts were given no parent, so the test owns both them and the preset joined from
    // them.
    std::unique_ptr<DPreset> plainJoined(gx->unprocess(plainParts, deviceOf(257, 2)));
    EXPECT_EQ(delaysOf(*plainJoined), (QVector<int>{0, 1, 2}));
    qDeleteAll(plainParts);
}

TEST_F(Preprocessors, JoinRefusesPartsOutOfComponentOrder)
{
    const auto preset = dividedPreset(252, 6, {2, 4});
    QList<DPreset *> parts = gx->preprocess(*preset, deviceOf(257, 2));
    const QByteArray second = parts.at(1)->toXml();
    struct Case
    {
        int firstIdx, secondIdx;
        const char *failure;
    };
    // Part i must carry index i, so {0, 0} fails on the second part and {3, 1} already on the
    // first. With -1 in both, the join goes through.
    const Case cases[] = {
        {0, 0, "Error unprocessing \"2\" preset parts: Wrong component idx: 0 (on component 1)"},
        {3, 1, "Error unprocessing \"2\" preset parts: Wrong component idx: 3 (on initial component)"},
        {-1, -1, ""},
    };
    for (const Case &c : cases) {
        // Both indices are written anew for each case, since the same two parts serve all of them.
        parts.at(0)->setValue(componentIdxAddr(), c.firstIdx);
        parts.at(1)->setValue(componentIdxAddr(), c.secondIdx);
        const QByteArray before = parts.at(1)->toXml();
        // Stays null when the join throws, which makes the delete at the end of the loop do
        // nothing.
        DPreset *joined = nullptr;
        EXPECT_EQ(failureOf([&] { joined = gx->unprocess(parts, deviceOf(257, 2)); }), c.failure);
        EXPECT_EQ(parts.at(1)->toXml(), before);
        delete joined;
    }
    EXPECT_EQ(failureOf([&] { gx->unprocess({}, deviceOf(257, 2)); }),
              "Error unprocessing \"0\" preset parts: Need at least one preset part");

    TrivialPresetPreprocessor trivial;
    // The trivial preprocessor gives no parts even for a device of two components. A lone part
    // comes back as the same object, so the list still owns it.
    EXPECT_TRUE(trivial.preprocess(*preset, deviceOf(257, 2)).isEmpty());
    EXPECT_EQ(trivial.unprocess({parts.at(0)}, deviceOf(6, 1)), parts.at(0));
    EXPECT_EQ(failureOf([&] { trivial.unprocess(parts, deviceOf(6, 1)); }),
              "Error unprocessing \"2\" preset parts: Not Implemented");
    qDeleteAll(parts);
}

TEST(GxPresetContext, AnswersItsFourAddresses)
{
    GxBin::PresetContext context(257);
    const TIAddr adc{"context", "adc-in-dbu"};
    EXPECT_EQ(context.value(TIAddr{"context", "device-type-id"}).toInt(), 257);
    // The default depends on the device type, and an id such as 9999 still gets a value. Writing
    // the field replaces that default.
    EXPECT_DOUBLE_EQ(context.value(adc).toDouble(), 24.2);
    context.adcInDbu = 18.5;
    EXPECT_DOUBLE_EQ(context.value(adc).toDouble(), 18.5);
    EXPECT_DOUBLE_EQ(GxBin::PresetContext(273).value(adc).toDouble(), 28.15);
    EXPECT_DOUBLE_EQ(GxBin::PresetContext(9999).value(adc).toDouble(), 22.88);
    EXPECT_EQ(context.value(TIAddr{"context", "out-division"}).value<QVector<int>>(), QVector<int>());

    const QVariant ch = context.value(TIAddr{"context", "amplifier-characteristic"});
    ASSERT_TRUE(ch.canConvert<const AmplifierCharacteristic *>());
    const AmplifierCharacteristic *c = ch.value<const AmplifierCharacteristic *>();
    // The variant carries a pointer into the context and not a copy, so it must not be used after
    // the context is gone.
    EXPECT_EQ(c, &context.characteristic);
    EXPECT_EQ(c->deviceTypeId, 257);
    EXPECT_EQ(c->bridgingMode, 0);

    // An address is refused for a nonzero index on a known tag, for an unknown tag and for another
    // root; its value is then an invalid variant.
    for (const TIAddr &a :
         {TIAddr{"context", "device-type-id", 1}, TIAddr{"context", "gain"}, TIAddr{"device"}}) {
        EXPECT_FALSE(context.contains(a)) << a.toString().toStdString();
        EXPECT_FALSE(context.value(a).isValid()) << a.toString().toStdString();
    }
    // The out-division counts as contained although it is still empty at this point.
    for (const char *tag : {"amplifier-characteristic", "device-type-id", "out-division", "adc-in-dbu"})
        EXPECT_TRUE(context.contains(TIAddr{"context", tag})) << tag;
    // The model key does not repeat the type of the context: 257 went in and the key holds 0.
    const DeviceModelKey key = context.deviceModelKey();
    EXPECT_EQ(int(key.vendorId), 255);
    EXPECT_EQ(key.deviceTypeId, 0);
}
