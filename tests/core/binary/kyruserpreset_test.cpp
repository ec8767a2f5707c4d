// Kyr user presets to images and back, against the base preset their context names.

#include "core/binary/kyr/userpresetbinaryfilemapper.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetcontext.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::set;

namespace {

// Answers /context/base-preset with a Kyr preset.
class BasePresetContext : public PresetContext
{
public:
    // The context only borrows the preset, so the base has to outlive every user preset that holds
    // this context.
    explicit BasePresetContext(DPreset *base) : m_base(base) {}
    // Gives the base for any address; contains() is what limits the context to the one entry.
    QVariant value(const TIAddr &) const override { return QVariant::fromValue(m_base); }
    bool contains(const TIAddr &address) const override
    {
        return address == TIAddr{"context", "base-preset"};
    }

private:
    DPreset *m_base;
};

// is-special stays at its default here; basePreset sets it afterwards for the base filters.
TreeItem *addFilter(TreeItem *output, int order, bool active)
{
    TreeItem *f = output->addChild("filter");
    set(f, "frequency", 150.0);
    set(f, "order", QString::number(order));
    set(f, "active", active);
    return f;
}

// A base preset whose output 0 has filters with the given max-orders; 0 marks a plain filter.
std::unique_ptr<DPreset> basePreset(const QVector<int> &specialMaxOrders)
{
    auto base = binaryTestRepo().preset(6500);
    TreeItem *o = base->deviceItem()->child("output");
    for (int maxOrder : specialMaxOrders) {
        // Each base filter has order 2 and is active. The tests below vary only max-order, which
        // sets the number of biquads a special filter takes.
        TreeItem *f = addFilter(o, 2, true);
        set(f, "is-special", maxOrder > 0);
        // max-order is stored as an index, so the number is looked up as text among the allowed
        // values. A plain filter keeps the default.
        if (maxOrder > 0)
            f->child("max-order")
                ->setBinaryValue(
                    f->child("max-order")->itemProperties()->indexOfValue(QString::number(maxOrder)));
    }
    return base;
}

std::unique_ptr<DPreset> userPreset(DPreset *base)
{
    auto p = binaryTestRepo().preset(6501);
    // With a null base no context is set. Export still works as long as the preset has no filters.
    if (base)
        p->setContext(std::make_shared<BasePresetContext>(base));
    return p;
}

std::unique_ptr<DPreset> editedUserPreset(DPreset *base)
{
    auto p = userPreset(base);
    TreeItem *d = p->deviceItem();
    set(d, "name", QStringLiteral("User 1"));
    set(d->child("base"), "preset-idx", 3);
    set(d->child("base"), "name", QStringLiteral("not stored"));
    // The links are created before the inputs are resized, as in the amplifier test, so the XML
    // order matches an import.
    d->setChildCount("stereo-link", 3);
    p->setChildCount(TIAddr{"device"}, "input", 4);
    set(d, "stereo-link", true, 0);
    set(d, "stereo-link", true, 2);
    TreeItem *in = d->child("input", 2);
    set(in, "gain", -3.0);
    set(in, "mute", true);
    TreeItem *eq = in->addChild("eq");
    set(eq, "active", true);
    p->setChildCount(TIAddr{"device"}, "output", 2);
    TreeItem *o = d->child("output", 0);
    set(o, "gain", -2.0);
    set(o, "post-fir-delay", 3.0);
    set(o, "active", true);
    set(o, "phase-inversion", true);
    // EQs are written before filters, so these two take biquads 0 and 1.
    o->addChild("eq");
    o->addChild("eq");
    addFilter(o, 4, true);
    addFilter(o, 2, false);
    // These children are optional and do not exist until added, so they must be created before
    // their values are set.
    for (const char *tag : {"extgain", "maxw", "impedance", "peaklimiter", "rmslimiter"})
        o->addChild(tag);
    set(o->child("peaklimiter"), "active", true);
    set(o->child("rmslimiter"), "release-rate", 2.0);
    // A peak limiter alone is written without the limiter-configurable bit and not read back.
    d->child("output", 1)->addChild("peaklimiter");
    return p;
}

} // namespace

TEST(KyrUserPreset, RoundTripKeepsWhatTheImageCarries)
{
    const auto plainBase = basePreset({});
    // Only the second base filter is special. It belongs to the first user filter of output 0.
    const auto specialBase = basePreset({0, 4, 0});
    for (bool edited : {false, true}) {
        auto p = edited ? editedUserPreset(specialBase.get()) : userPreset(plainBase.get());
        const auto mapper = binaryTestRepo().mapper(6501);
        const QByteArray image = mapper->exportImage(*p);
        // Byte 47 of the header holds preset-idx.
        EXPECT_EQ(quint8(image.at(47)), edited ? 3 : 0);
        const std::unique_ptr<DPreset> back(mapper->importImage(image));
        // The changes to the original start after its export. The name of the base is not stored,
        // so the default is expected back.
        TreeItem *d = p->deviceItem();
        set(d->child("base"), "name", d->child("base")->child("name")->itemProperties()->defaultValue());
        if (edited)
            d->child("output", 1)->removeChild(d->child("output", 1)->child("peaklimiter"));
        EXPECT_EQ(back->toXml().toStdString(), p->toXml().toStdString()) << edited;
        const QByteArray second = mapper->exportImage(*back);
        // The temporary unique_ptr lives to the end of the full expression, so the imported preset
        // is still there while it is exported.
        EXPECT_EQ(mapper->exportImage(*std::unique_ptr<DPreset>(mapper->importImage(second))), second);
        if (!edited)
            continue;
        const KyrBin::File file(image);
        // Links 0 and 2 were set, giving bits 0 and 2.
        EXPECT_EQ(file.deviceBlock().stereoLinks(), 0b101);
        EXPECT_EQ(file.deviceBlock().output(0).flags(), 0x0001 | 0x0004 | 0x0200);
        // The lone peak limiter of output 1 leaves no bit behind, which is why it was removed from
        // the expected tree above.
        EXPECT_EQ(file.deviceBlock().output(1).flags(), 0);
        EXPECT_EQ(file.fileBlock().formatVersion(), 1u);
        // No coefficients: the CRC covers the whole image.
        EXPECT_EQ(file.fileBlock().crc(),
                  imageCrc(image.left(44) + QByteArray(2, '\0') + image.mid(46), quint32(image.size())));
    }
}

TEST(KyrUserPreset, TheIthUserFilterGoesWithTheIthSpecialBaseFilter)
{
    struct Case
    {
        QVector<int> base;         // max-order per base filter, 0 plain
        QVector<bool> userActive;  // the user output's filters
        QVector<quint16> expected; // flags of biquads 2 … (after two EQs), masked to bits 15, 14, 12
        // The full failure text; empty when the export has to succeed.
        const char *failure;
    };
    // A special base filter takes max-order / 2 biquads, and the active bit 0x1000 comes from its
    // user filter; plain base filters are passed over. For {4, 0, 6} with {true, false} this gives
    // two biquads of 0x9000 and three of 0x8000, then an empty one. With {4, 4} the second special
    // filter finds no user filter and the export is refused.
    const Case cases[] = {
        // The second base filter is special: the first user filter is written at biquads 2 and 3.
        {{0, 4, 0}, {true, false}, {0x9000, 0x9000, 0}, ""},
        {{0, 4, 0}, {false, true}, {0x8000, 0x8000, 0}, ""},
        {{4, 0, 6}, {true, false}, {0x9000, 0x9000, 0x8000, 0x8000, 0x8000, 0}, ""},
        {{2, 6}, {false, true}, {0x8000, 0x9000, 0x9000, 0x8000, 0}, ""},
        {{0, 0, 0}, {true}, {0}, ""},
        {{4, 4},
         {true},
         {},
         "/device[0]/output[0]/filter[1] is special, but output 0 of the user preset has only 1 filters"},
    };
    for (const Case &c : cases) {
        const auto base = basePreset(c.base);
        auto p = userPreset(base.get());
        TreeItem *o = p->deviceItem()->child("output");
        o->addChild("eq");
        o->addChild("eq");
        for (bool active : c.userActive)
            addFilter(o, 4, active);
        QByteArray image;
        EXPECT_EQ(failureOf([&] { image = binaryTestRepo().mapper(6501)->exportImage(*p); }), c.failure);
        // After a refusal the image is empty and there is nothing to read.
        if (*c.failure)
            continue;
        const KyrBin::File file(image);
        // The mask drops the type and the low bits, and a result without 0x4000 shows a filter
        // section rather than an EQ.
        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(file.deviceBlock().output(0).biquad(2 + i).flags() & 0xD000, c.expected.at(i)) << i;
    }
}

TEST(KyrUserPreset, LimitsAndDamagedImages)
{
    // Each special filter of max-order 10 reserves five biquads.
    const auto base = basePreset({10, 10, 10});
    auto p = userPreset(base.get());
    TreeItem *o = p->deviceItem()->child("output");
    for (int i = 0; i < 17; ++i)
        o->addChild("eq");
    // The user filters are inactive and of order 2, yet each takes the five biquads its base
    // filter sets.
    for (int i = 0; i < 3; ++i)
        addFilter(o, 2, false);
    const auto mapper = binaryTestRepo().mapper(6501);
    // 17 EQs and 3 × 5 special biquads fit the 32; an 18th EQ does not.
    EXPECT_EQ(failureOf([&] { mapper->exportImage(*p); }), QString());
    o->addChild("eq");
    // 18 EQs and two filters reach 28; the third would end at 33.
    EXPECT_EQ(failureOf([&] { mapper->exportImage(*p); }),
              "/device[0]/output[0]/filter[2] does not fit the 32 biquads of its record");

    QByteArray image = mapper->exportImage(*userPreset(nullptr));
    // Byte 55 of the header is the number of limiters per output. 1 and 3 are refused with the
    // number in the text.
    for (int count : {1, 3}) {
        image[55] = char(count);
        EXPECT_EQ(failureOf([&] { delete mapper->importImage(image); }),
                  QStringLiteral("Unsupported number of limiters in User Preset: %1").arg(count));
    }
    // Zero limiters are accepted, so the failure after the next change comes from byte 56 alone.
    image[55] = 0;
    EXPECT_EQ(failureOf([&] { delete mapper->importImage(image); }), QString());
    // Byte 56 is the number of inputs; without one the tree cannot be built.
    image[56] = 0;
    EXPECT_EQ(failureOf([&] { delete mapper->importImage(image); }), "Failed to build tree.");
}
