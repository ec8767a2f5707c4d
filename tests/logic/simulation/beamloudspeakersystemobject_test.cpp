// Beam systems reached through the devices model: presets, stores, filter states, compatibility.

#include "core/preset/presetitemutils.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "tests/logic/simulation/beamsystemfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

using OstTest::BeamSystemTest;

TEST_F(BeamSystemTest, ANewSystemWritesItsChannelsFromTheLibrary)
{
    Tav::BeamLoudspeakerSystemObject *b = beam();
    EXPECT_EQ(b->currentFilterset(), "acme.line.fs");
    EXPECT_EQ(b->value("calc.filterset").toString(), "acme.line.fs");
    EXPECT_EQ(storedState(), int(Tav::Qem::Off));
    EXPECT_EQ(b->filterState(), int(Tav::Qem::Off));
    EXPECT_TRUE(b->isPresetWbxCompatible());
    EXPECT_TRUE(b->isDeviceSpecOkay());
    EXPECT_EQ(b->modelIds(), (QVector<quint16>{7, 9}));
    EXPECT_FALSE(b->routesFromBottom());
    ASSERT_EQ(device()->childCount("output"), 3);
    // Channel 0: the chain, its 1.2345 ms plus the type's 10.4 µs correction in whole samples (59.755 -> 60).
    const Ost::TreeItem *out0 = device()->child("output", 0);
    EXPECT_EQ(out0->childValue("delay").toInt(), 60);
    EXPECT_EQ(out0->childValue("fir").value<Ost::FloatVector>().size(), 512);
    ASSERT_EQ(out0->childCount("filter"), 1);
    EXPECT_EQ(out0->child("filter")->childValue("order").toInt(), 4);
    EXPECT_EQ(out0->childValue("impedance").toDouble(), 8.0);
    EXPECT_EQ(out0->childValue("maxw").toDouble(), 1000.0);
    // Channel 1 through the filterset's alias; channel 2 has no filter: muted, nothing but levels.
    EXPECT_EQ(device()->child("output", 1)->child("filter")->childValue("filtertype").toInt(), 1);
    const Ost::TreeItem *out2 = device()->child("output", 2);
    EXPECT_EQ(out2->childCount("filter"), 0);
    EXPECT_EQ(out2->childValue("delay").toInt(), 0);
    const Ost::FloatVector muted = out2->childValue("fir").value<Ost::FloatVector>();
    EXPECT_TRUE(std::all_of(muted.cbegin(), muted.cend(), [](float t) { return t == 0.0f; }));
    // The identity of the DSP row.
    const Ost::TreeItem *identity = Ost::identityItem(*preset());
    EXPECT_EQ(identity->childValue("device-type-id").toInt(), 273);
    EXPECT_EQ(identity->childCount("model-id"), 2);
    // Stored enciphered, as it is now.
    b->flushPending();
    b->save();
    EXPECT_EQ(storedXml(), preset()->toXml());
    // The delay correction of the first DSP entry's channels only.
    EXPECT_EQ(b->outputDelayOffset(0), -1.04e-5);
    EXPECT_EQ(b->outputDelayOffset(1), -1.04e-5);
    EXPECT_EQ(b->outputDelayOffset(2), 0.0);
}

TEST_F(BeamSystemTest, ABurstOfEditsIsStoredOnce)
{
    beam()->flushPending();
    beam()->save();
    exec("CREATE TABLE writes(n INTEGER);");
    exec("INSERT INTO writes VALUES (0);");
    exec("CREATE TRIGGER count_presets AFTER UPDATE OF user_preset ON dsp BEGIN UPDATE writes SET n = n + 1; END;");
    QSignalSpy changes(beam(), &Tav::AbstractPersistentObject::somethingChanged);
    for (int i = 1; i <= 5; ++i)
        device()->child("output", 0)->setChildValue("delay", 10 * i);
    EXPECT_EQ(changes.count(QList<QVariant>{"calc.preset_audio"}), 5);
    QTRY_COMPARE(OstTest::sqlite(file, "SELECT n FROM writes;").trimmed(), QString("1"));
    EXPECT_EQ(storedXml(), preset()->toXml());
    // A name is no sound: no announcement, stored all the same.
    changes.clear();
    device()->setChildValue("name", "renamed");
    EXPECT_EQ(changes.count(QList<QVariant>{"calc.preset_audio"}), 0);
    QTRY_COMPARE(OstTest::sqlite(file, "SELECT n FROM writes;").trimmed(), QString("2"));
    EXPECT_TRUE(storedXml().contains("renamed"));
    // A flush stores a pending edit at once.
    device()->setChildValue("name", "flushed");
    beam()->flushPending();
    beam()->save();
    EXPECT_TRUE(storedXml().contains("flushed"));
}

TEST_F(BeamSystemTest, StoredPresetsThatDoNotFitRefuseTheSystem)
{
    QByteArray damaged = Ost::encryptPreset(preset()->toXml(), Ost::presetKeyText());
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    std::unique_ptr<Ost::DPreset> other(OstTest::builtInRepository().createPreset(6501));
    const struct
    {
        QByteArray stored;
        const char *message;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration", "Beam Preset Beam invalid"},
        {damaged, "Beam Preset Beam invalid"},
        {Ost::encryptPreset(other->toXml(), Ost::presetKeyText()), "Unexpected Preset Type 6501 in Beam"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        storeUserPreset(c.stored);
        EXPECT_EQ(reloadError(), QString("Found inconsistent project data: ") + c.message);
    }
}

TEST_F(BeamSystemTest, AChannelCountThatDiffersIsTold)
{
    std::unique_ptr<Ost::DPreset> two(preset()->clone());
    two->deviceItem()->setChildCount("output", 2);
    storeUserPreset(Ost::encryptPreset(two->toXml(), Ost::presetKeyText()));
    ASSERT_EQ(reloadError(), QString());
    EXPECT_EQ(beam()->presetMismatch(preset()), "Unexpected number of channels: got 2, expected 3");
    EXPECT_FALSE(beam()->isDeviceSpecOkay());
}

TEST_F(BeamSystemTest, AMissingIdentityIsSupplementedFromTheDspRow)
{
    std::unique_ptr<Ost::DPreset> plain(OstTest::builtInRepository().createPreset(252));
    ASSERT_TRUE(Ost::DeviceModelKey::fromTreeItem(Ost::identityItem(*plain)).isNull());
    storeUserPreset(Ost::encryptPreset(plain->toXml(), Ost::presetKeyText()));
    OstTest::LogCapture log;
    ASSERT_EQ(reloadError(), QString());
    EXPECT_EQ(log.count(QtDebugMsg, QString("Supplementing device identity (7, 9) on DeviceObject(#%1,name=Beam,SpeakerSystem)")
                                        .arg(deviceId)),
              1)
        << log.lines().join('\n').toStdString();
    const Ost::TreeItem *identity = Ost::identityItem(*preset());
    EXPECT_EQ(identity->childValue("vendor-id").toInt(), 3);
    EXPECT_EQ(identity->childValue("device-type-id").toInt(), 273);
    EXPECT_EQ(identity->child("model-id", 1)->value().toInt(), 9);
}

TEST_F(BeamSystemTest, TheFilterStateFollowsTheBlobAndTheOptimiserInputs)
{
    setMatchingBlob({});
    EXPECT_EQ(storedState(), int(Tav::Qem::UpToDate));
    EXPECT_EQ(beam()->filterState(), int(Tav::Qem::UpToDate));
    for (const auto &c : {std::pair<int, int>{5, Tav::Qem::OldAlgorithm}, {7, Tav::Qem::NewAlgorithm}}) {
        device()->setChildValue("algorithm-version", c.first);
        EXPECT_EQ(beam()->filterState(), c.second);
        EXPECT_EQ(storedState(), int(Tav::Qem::UpToDate));
    }
    device()->setChildValue("algorithm-version", 6);
    // An optimiser key: up to date -> recompute; once more: unchanged.
    beam()->setValue("ls.pos_x", 2.5);
    EXPECT_EQ(storedState(), int(Tav::Qem::NeedRecompute));
    beam()->setValue("ls.pos_x", 3.5);
    EXPECT_EQ(storedState(), int(Tav::Qem::NeedRecompute));
    // The blob no longer fits the position.
    beam()->refreshPresetState();
    EXPECT_EQ(storedState(), int(Tav::Qem::NotReproducible));
    // Algorithm 3 is off with any blob; an unreadable blob is not reproducible.
    setMatchingBlob({}, 3, 0);
    EXPECT_EQ(storedState(), int(Tav::Qem::Off));
    setMatchingBlob({});
    device()->setChildValue("beam-blob", "garbage");
    beam()->refreshPresetState();
    EXPECT_EQ(storedState(), int(Tav::Qem::NotReproducible));
    // Setting the filterset, even to the one it has, rebuilds and switches off without announcing it.
    setMatchingBlob({});
    QSignalSpy changes(beam(), &Tav::AbstractPersistentObject::somethingChanged);
    EXPECT_TRUE(beam()->setCalcValue("filterset", "acme.line.fs").isEmpty());
    EXPECT_EQ(storedState(), int(Tav::Qem::Off));
    EXPECT_EQ(changes.count(QList<QVariant>{"calc.filterset"}), 0);
    // A component's change counts as an optimiser input.
    setMatchingBlob({});
    beam()->componentValueChanged("gain");
    EXPECT_EQ(storedState(), int(Tav::Qem::NeedRecompute));
}

TEST_F(BeamSystemTest, ListenerAreasInTheBlobInvalidateIt)
{
    Tav::ListenerObjectsModel *listeners = manager->listenerObjectsModel();
    const int sound = listeners->addListenerObject(Tav::Qem::ListenerObjectType::RectangleArea);
    const int ignored = listeners->addListenerObject(Tav::Qem::ListenerObjectType::SectorArea);
    ASSERT_GT(sound, 0);
    ASSERT_GT(ignored, 0);
    const auto area = [listeners](int id) {
        return qobject_cast<Tav::ListenerAreaObject *>(listeners->objectAt(listeners->rowOfId(id)));
    };
    const QVector<QPair<int, int>> map{{sound, 0}, {ignored, 2}};
    setMatchingBlob(map);
    ASSERT_EQ(storedState(), int(Tav::Qem::UpToDate));
    area(sound)->setValue("name", "Stalls");
    area(ignored)->setValue("pos_x", 4.0);
    EXPECT_EQ(storedState(), int(Tav::Qem::UpToDate));
    area(sound)->setValue("pos_x", 4.0);
    EXPECT_EQ(storedState(), int(Tav::Qem::NeedRecompute));
    // Gone: the fingerprint names it as missing and the state cannot be reached again.
    area(sound)->remove();
    EXPECT_EQ(storedState(), int(Tav::Qem::NotReproducible));
    // A blob that cannot be read while the state says valid.
    setMatchingBlob({});
    beam()->setFilterState(Tav::Qem::UpToDate);
    device()->setChildValue("beam-blob", "garbage");
    OstTest::LogCapture log;
    beam()->invalidateForArea(area(ignored));
    EXPECT_EQ(log.count(QtWarningMsg, "In Beam : BeamBlob unreadable despite state UpToDate"), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(storedState(), int(Tav::Qem::NotReproducible));
}

TEST_F(BeamSystemTest, CompatibilityFollowsThePackageAndTheEdits)
{
    QSignalSpy compatible(beam(), &Tav::DeviceObject::presetWbxCompatibilityChanged);
    // Output tuning may differ.
    device()->child("output", 0)->setChildValue("maxw", 200.0);
    devices->onPackageChanged("acme.line");
    EXPECT_TRUE(beam()->isPresetWbxCompatible());
    // A delay is not tuning; an unrelated package leaves the answer as it was.
    device()->child("output", 1)->setChildValue("delay", 7);
    beam()->recheckWbxCompatibility({"other.pkg.x"});
    EXPECT_TRUE(beam()->isPresetWbxCompatible());
    devices->onPackageChanged("acme.line");
    EXPECT_FALSE(beam()->isPresetWbxCompatible());
    ASSERT_EQ(compatible.count(), 1);
    EXPECT_EQ(compatible.takeFirst().at(0).toBool(), false);
    // Rebuilding makes it compatible again.
    beam()->selectFilterset(false);
    EXPECT_TRUE(beam()->isPresetWbxCompatible());
    EXPECT_EQ(compatible.count(), 1);
}

TEST_F(BeamSystemTest, AFiltersetThePresetCannotHoldLeavesItsChannels)
{
    // What it would be with only the new id written.
    std::unique_ptr<Ost::DPreset> expected(preset()->clone());
    expected->deviceItem()->setChildValue("filterset-id", "acme.line.big");
    const QByteArray before = expected->toXml();
    OstTest::LogCapture log;
    // Four crossovers where the outputs take three: refused before anything changed, and not compatible.
    beam()->setCalcValue("filterset", "acme.line.big");
    EXPECT_EQ(log.count(QtCriticalMsg, "WBX defines 4 filters, the preset allows 3"), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(preset()->toXml(), before);
    EXPECT_EQ(beam()->currentFilterset(), "acme.line.big");
    beam()->refreshPresetState();
    EXPECT_FALSE(beam()->isPresetWbxCompatible());
}

} // namespace

namespace {

TEST_F(BeamSystemTest, AFlownArrayChoosesByItsRulesAndRoutesFromTheBottom)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    auto *array = qobject_cast<Tav::BeamLoudspeakerSystemObject *>(devices->objectAt(devices->rowOfId(id)));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->componentCount(), 3);
    EXPECT_TRUE(array->routesFromBottom());
    // The sub first, then the top.
    EXPECT_EQ(array->modelIds(), (QVector<quint16>{9, 7}));
    EXPECT_EQ(array->outputDelayOffset(0), -1.04e-5);
    EXPECT_EQ(array->outputDelayOffset(1), 0.0);
    EXPECT_EQ(array->chosenFilterset(), "acme.line.fs");
    EXPECT_EQ(array->currentFilterset(), "acme.line.fs");
    EXPECT_TRUE(array->isPresetWbxCompatible());
    // Another filterset than the rules choose is not compatible, even one that fits.
    array->dspPreset()->deviceItem()->setChildValue("filterset-id", "acme.line.other");
    array->refreshPresetState();
    EXPECT_FALSE(array->isPresetWbxCompatible());
}

} // namespace
