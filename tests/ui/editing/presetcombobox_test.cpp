// A combo box of the presets a mock device offers, from the preset list its packet handler sends.

#include "ui/editing/selectablepresets.h"

#include "core/device/devices/presetlistsyncer.h"
#include "tests/core/device/support/testmockdevice.h"
#include "ui/kit/globalstyleparams.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Index = Ost::PresetInfoList::Index;

namespace {

// Solid icons coloured by their name.
class NamedColourIcons : public GlobalStyleParams::IconProvider
{
public:
    // Filling the whole pixmap with a colour derived from the name lets iconNameOf() work out from
    // a single pixel which icon was asked for.
    QIcon icon(const QString &name, int, const QString &) override
    {
        QPixmap pixmap(2, 2);
        pixmap.fill(colourOf(name));
        return QIcon(pixmap);
    }
    QIcon speakerIcon() override { return {}; }
    QIcon indexIcon(int, bool) override { return {}; }

    // Keeps the lower 24 bits of the hash as red, green and blue. Equal names give equal colours
    // within a run, which is all the comparison needs.
    static QColor colourOf(const QString &name) { return QColor::fromRgb(qHash(name) & 0xFFFFFF); }
};

struct Slot
{
    Index index;
    const char *name;
    int state = 0;
};

// A mock device of the given type whose handler answers every command with the preset list.
class ListingDevice : public OstTest::TestMockDevice
{
public:
    // Prepares both things the device is asked for: its data, an otherwise zeroed entry with the
    // type as a little-endian number in the first two bytes, and the reply with the preset list.
    // It creates no syncer; that is left to listPresets().
    ListingDevice(int type, const QList<Slot> &listed) : TestMockDevice(nullptr)
    {
        QByteArray entry(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(quint16(type), entry.data());
        m_data = Ost::DeviceData::fromEntries({entry});
        Ost::PresetInfoList::ComponentList entries;
        for (const Slot &s : listed) {
            Ost::PresetInfoList::Entry e;
            e.index = s.index;
            e.name = QString::fromLatin1(s.name);
            e.state = s.state;
            entries << e;
        }
        Ost::PresetInfoList list;
        list.addComponentList(entries, -1);
        const QByteArray block = QByteArray::fromHex("100000ff") + list.toBinary32();
        // The block is captured by value, so the handler still has it after the constructor has
        // returned.
        handler = [block](const Ost::DeviceCommand &cmd) { return answer(cmd, block); };
        setResponseDelay(0);
    }

    Ost::DeviceData deviceData() const override { return m_data; }

    // Gives the device a syncer and waits for its first list.
    void listPresets()
    {
        syncer = new Ost::PresetListSyncerUserBase(this);
        setPresetListSyncer(syncer);
        // The spy has to be connected before the request. The list may arrive during the call,
        // when the count is already 1 and a wait would run into its timeout, or later from the
        // event loop.
        QSignalSpy retrieved(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        syncer->retrievePresetList();
        ASSERT_TRUE(retrieved.count() == 1 || retrieved.wait(3000));
    }

    // Null until listPresets() has run.
    Ost::PresetListSyncer *syncer = nullptr;

private:
    Ost::DeviceData m_data;
};

struct Shown
{
    QStringList texts;
    int current;
};

Shown shownBy(const QComboBox &box)
{
    Shown s{{}, box.currentIndex()};
    for (int i = 0; i < box.count(); ++i)
        s.texts << box.itemText(i);
    return s;
}

// Returns an empty string for an entry without an icon, the name for one of the two known icons
// and "?" for anything else, so a wrong icon shows up in the comparison instead of passing as
// none.
QString iconNameOf(const QComboBox &box, int i)
{
    const QIcon icon = box.itemIcon(i);
    if (icon.isNull())
        return QString();
    const QColor c = icon.pixmap(2, 2).toImage().pixelColor(0, 0);
    for (const char *name : {"smile32", "factory32"}) {
        if (c == NamedColourIcons::colourOf(QLatin1String(name)))
            return QLatin1String(name);
    }
    return QStringLiteral("?");
}

class PresetComboBox : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qRegisterMetaType<Ost::Device *>();
        GlobalStyleParams::instance()->install(QString(), QString(), new NamedColourIcons);
    }
    // Objects released with deleteLater() are destroyed only when their event is delivered, and no
    // event loop runs between tests, so the events are sent here.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The second number is the up flag and the third the bank. A and C carry the flag, B does not,
// which gives both icons for device type 154.
const Index kUserA{1, 1, 0}, kFactoryB{2, 0, 0}, kUserC{3, 1, 0};

} // namespace

TEST_F(PresetComboBox, MarksTheModifiedActivePresetAndMakesItCurrent)
{
    const struct
    {
        // "C" is the fourth preset on the device but stands at position 2, because the entry with
        // state 2 is left out. An active preset that is not in the list leaves the box without a
        // current entry and puts a star on none.
        const char *what;
        std::optional<Index> active;
        bool dirty;
        QStringList texts;
        int current;
    } cases[] = {
        {"valid, dirty", kUserC, true, {"A", "B", "C*"}, 2},
        {"valid, clean", kUserC, false, {"A", "B", "C"}, 2},
        {"valid, dirty, another entry", kFactoryB, true, {"A", "B*", "C"}, 1},
        {"valid, dirty, not listed", Index{9, 0, 0}, true, {"A", "B", "C"}, -1},
        {"not valid", std::nullopt, true, {"A", "B", "C"}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Type 154 counts a preset with the up flag as a user preset.
        ListingDevice device(
            154, {{kUserA, "A"}, {kFactoryB, "B"}, {Index{4, 0, 0}, "Off list", 2}, {kUserC, "C"}});
        device.listPresets();
        // A recall reports which preset is active together with its dirty flag. Without one, the
        // list is only marked dirty, and the check below makes sure that this does not yield an
        // active index.
        if (c.active)
            device.reportPresetRecall(*c.active, Index{}, c.dirty);
        else if (c.dirty)
            device.syncer->markActivePresetDirty();
        ASSERT_EQ(device.syncer->activeIndex().has_value(), c.active.has_value());
        QComboBox box;
        // Old entries have to disappear, and replacing them changes the current index several
        // times. The spy shows that the box keeps quiet about it, so that filling it is not
        // mistaken for a choice by the user.
        box.addItems({"old 1", "old 2"});
        QSignalSpy changed(&box, QOverload<int>::of(&QComboBox::currentIndexChanged));
        fillPresetComboBox(&device, &box);
        EXPECT_EQ(changed.count(), 0);
        const Shown s = shownBy(box);
        EXPECT_EQ(s.texts, c.texts);
        EXPECT_EQ(s.current, c.current);
        // Ends the test here if the count is wrong, before the entries are read by position.
        ASSERT_EQ(box.count(), 3);
        // Each entry carries its preset index as data, so a selection can be traced to the preset
        // although positions in the box and on the device differ.
        EXPECT_EQ(box.itemData(0).value<Index>(), kUserA);
        EXPECT_EQ(box.itemData(2).value<Index>(), kUserC);
        EXPECT_EQ((QStringList{iconNameOf(box, 0), iconNameOf(box, 1), iconNameOf(box, 2)}),
                  (QStringList{"smile32", "factory32", "smile32"}));
    }
}

TEST_F(PresetComboBox, IconsFollowTheUserPresetVariant)
{
    const struct
    {
        const char *what;
        int type;
        // The lists sit on the borders of the rules: type 273 drops the entry of bank 1 while type
        // 257 keeps it, the up flag of "C" brings no icon without a variant, and for type 176 bank
        // 15 is the last user bank and 16 the first factory bank.
        QList<Slot> listed;
        QStringList texts;
        QStringList icons;
    } cases[] = {
        // Variant 0: no icons; type 273 offers bank 0 only.
        {"type 273",
         273,
         {{Index{1, 0, 0}, "A"}, {Index{2, 0, 1}, "Bank 1"}, {Index{3, 1, 0}, "C"}},
         {"A", "C"},
         {"", ""}},
        {"type 257", 257, {{Index{1, 0, 0}, "A"}, {Index{2, 0, 1}, "Bank 1"}}, {"A", "Bank 1"}, {"", ""}},
        // Variant 2: banks below 16 hold user presets.
        {"type 176",
         176,
         {{Index{1, 0, 15}, "User"}, {Index{2, 0, 16}, "Factory"}},
         {"User", "Factory"},
         {"smile32", "factory32"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ListingDevice device(c.type, c.listed);
        device.listPresets();
        QComboBox box;
        fillPresetComboBox(&device, &box);
        const Shown s = shownBy(box);
        EXPECT_EQ(s.texts, c.texts);
        // No preset was recalled, so none is active; the box must not fall back to its first
        // entry.
        EXPECT_EQ(s.current, -1);
        QStringList icons;
        for (int i = 0; i < box.count(); ++i)
            icons << iconNameOf(box, i);
        EXPECT_EQ(icons, c.icons);
    }
}

TEST_F(PresetComboBox, NoDeviceOrNoSyncerGivesAnEmptyBox)
{
    // listPresets() is not called, so this device knows its presets but has no syncer to read them
    // from.
    ListingDevice noSyncer(154, {{kUserA, "A"}});
    // The casts give both elements the same pointer type, without which the initializer list could
    // not be deduced.
    for (const Ost::Device *device :
         {static_cast<const Ost::Device *>(nullptr), static_cast<const Ost::Device *>(&noSyncer)}) {
        QComboBox box;
        box.addItems({"old 1", "old 2"});
        QSignalSpy changed(&box, QOverload<int>::of(&QComboBox::currentIndexChanged));
        fillPresetComboBox(device, &box);
        EXPECT_EQ(box.count(), 0);
        EXPECT_EQ(box.currentIndex(), -1);
        // Emptying a box with a current entry would normally report index -1; here too the change
        // has to stay silent.
        EXPECT_EQ(changed.count(), 0);
    }
}
