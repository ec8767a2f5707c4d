// Moving user presets within a device and copying them in from another device of the same model or from
// local presets, with devices on loopback.

#include "tests/core/binary/binarytestrepo.h"
#include "tests/ui/manager/userpresets/userpresetbench.h"

#include "core/preset/treeitem.h"
#include "logic/presets/userpresetmimedata.h"

using namespace upltest;

namespace {

// A binary image of a stock preset with its device name replaced, in the form a device returns for
// a preset read.
QByteArray dndImage(const QString &name)
{
    auto preset = binaryTestRepo().preset(6401);
    preset->deviceItem()->child("name")->setValue(name);
    return Ost::makeBinaryConverter(&binaryTestRepo())->exportPreset(*preset);
}

QStringList dndImageNames(const QList<QByteArray> &images)
{
    const auto converter = Ost::makeBinaryConverter(&binaryTestRepo());
    QStringList out;
    // The imported preset belongs to the caller; the temporary pointer frees it once the name has
    // been copied out.
    for (const QByteArray &image : images)
        out << Ost::presetDeviceName(*std::unique_ptr<Ost::DPreset>(converter->importPreset(image)));
    return out;
}

// Presets of the program's own store.
class DndLocalPresets : public Tav::UserPresetMimeData
{
public:
    // The key is passed in so that a test can claim a matching or a foreign model.
    DndLocalPresets(const Ost::DeviceModelKey &key, const QStringList &names) : m_key(key)
    {
        for (const QString &n : names) {
            m_presets.push_back(binaryTestRepo().preset(6401));
            m_presets.back()->deviceItem()->child("name")->setValue(n);
        }
    }
    bool isLocal() const override { return true; }
    Ost::DeviceModelKey sourceModelKey() const override { return m_key; }
    QString sourceText() const override { return QStringLiteral("local"); }
    // The pointers stay owned by this object, which therefore has to outlive the drop.
    QList<Ost::DPreset *> localPresets() const override
    {
        QList<Ost::DPreset *> out;
        for (const auto &p : m_presets)
            out << p.get();
        return out;
    }
    Ost::PresetListSyncer *sourceSyncer() const override { return nullptr; }
    QList<Index> presetIndices() const override { return {}; }

private:
    Ost::DeviceModelKey m_key;
    std::vector<std::unique_ptr<Ost::DPreset>> m_presets;
};

// Rows 0 to 6 hold A to G at indexes 10 to 16. As index and row differ, a command that carried
// rows in place of indexes would be noticed.
QList<UplEntry> dndSeven()
{
    QList<UplEntry> out;
    for (int i = 0; i < 7; ++i)
        out << UplEntry{10 + i, 1, 0, QString(QChar('A' + i))};
    return out;
}

class UserPresetCopies : public UserPresets
{
protected:
    // A second device of the same model holding the presets to copy, whose images all carry the name "X".
    void startSource(const QList<UplEntry> &entries, int waitTimeoutMs = 60000)
    {
        UplSetup s;
        s.entries = entries;
        s.name = QStringLiteral("src");
        s.uid = UplUid + 1;
        s.converterRepo = &binaryTestRepo();
        s.waitTimeoutMs = waitTimeoutMs;
        source.start(&repo, s);
        // One image answers each preset read, whichever index is asked for, so the names in the
        // source's list and in its images can disagree.
        source.udp->messages().readData[UplPresetMsg] = dndImage(QStringLiteral("X"));
    }
    // The target, with a converter over the repository given.
    void startTarget(const QList<UplEntry> &entries, const Ost::DeviceConfigRepo *converterRepo)
    {
        UplSetup s;
        s.entries = entries;
        s.converterRepo = converterRepo;
        peer.start(&repo, s);
    }
    // Rows are dragged in the order given. The caller owns the data that mimeData() returns.
    std::unique_ptr<QMimeData> dragFromSource(const QList<int> &rows)
    {
        QModelIndexList indexes;
        for (int r : rows)
            indexes << source.model->index(r, 0);
        return std::unique_ptr<QMimeData>(source.model->mimeData(indexes));
    }
    QList<QByteArray> written() const { return udp->messages().writes.value(UplPresetMsg); }
    void TearDown() override
    {
        // The target goes first, because its model may still hold copy requests that run on the
        // source device.
        UserPresets::TearDown();
        source.stop();
    }

    UplPeer source;
};

} // namespace

// The number takes two characters, padded with a blank, and a base is cut to 20 characters, so a
// numbered name has at most 22.
TEST(UniquePresetName, NumbersCopiesWithinTheLongestName)
{
    const QString b20 = QStringLiteral("abcdefghijklmnopqrst");
    // Holds "X" and "X 1" to "X98", leaving 99 as the last free number; the next set takes that
    // one as well, and the result is then empty.
    QSet<QString> ninetyEight{QStringLiteral("X")};
    for (int n = 1; n <= 98; ++n)
        ninetyEight << QStringLiteral("X%1").arg(n, 2, 10, QLatin1Char(' '));
    QSet<QString> ninetyNine = ninetyEight;
    ninetyNine << QStringLiteral("X99");
    struct Case
    {
        QString base;
        QSet<QString> names;
        QString expected;
    };
    // The fourth case shows two rules. Names are compared with case, so "x 1" does not block "X
    // 1"; and a number is added although "X" itself is free, so a caller must first check whether
    // it needs a new name. In the seventh, 22 characters are cut to 20 and " 1" is taken, which
    // gives " 2".
    const QList<Case> cases{
        {"X", {"X"}, "X 1"},
        {"X", {"X", "X 1", "X 2"}, "X 3"},
        {"X", {"X", "X 1", "X 2", "X 3", "X 4", "X 5", "X 6", "X 7", "X 8", "X 9"}, "X10"},
        {"X", {"x 1"}, "X 1"},
        {b20, {b20}, b20 + " 1"},
        {b20 + "u", {b20 + "u"}, b20 + " 1"},
        {b20 + "uv", {b20 + "uv", b20 + " 1"}, b20 + " 2"},
        {"X", ninetyEight, "X99"},
        {"X", ninetyNine, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString() + " " + std::to_string(c.names.size()));
        EXPECT_EQ(UserPresetListModel::uniquePresetName(c.base, c.names), c.expected);
    }
}

TEST_F(UserPresets, MovesPutTheDraggedPresetsBeforeTheRowInDragOrder)
{
    struct Case
    {
        QList<int> rows;
        int target;
        QList<int> order; // positions before the move
    };
    // Targets count rows as they stand before the move. In the second case rows 1 and 2 leave 0 3
    // 4 5 6 and are put before 5. The third keeps the drag order, 5 ahead of 4, and target 7 is
    // the place behind the last row.
    const QList<Case> cases{
        {{4, 5}, 1, {0, 4, 5, 1, 2, 3, 6}},
        {{1, 2}, 5, {0, 3, 4, 1, 2, 5, 6}},
        {{5, 4}, 0, {5, 4, 0, 1, 2, 3, 6}},
        {{2}, 7, {0, 1, 3, 4, 5, 6, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        start(130, UplFwNew, dndSeven());
        QModelIndexList indexes;
        // Two cells of each row, as a view hands over one index per selected cell; the data must
        // still name each preset once.
        for (int r : c.rows)
            indexes << model->index(r, 0) << model->index(r, 3);
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        const auto *presets = qobject_cast<Tav::UserPresetMimeData *>(data.get());
        ASSERT_TRUE(presets);
        EXPECT_EQ(presets->presetIndices().size(), c.rows.size());
        EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, c.target, 0, {}));
        // Within one device the same data can be moved but not copied, and a move needs a row to
        // insert before.
        EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::CopyAction, c.target, 0, {}));
        EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, {}));

        QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
        QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
        ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, c.target, 0, {}));
        // The start is signalled before dropMimeData returns, while the end waits for the device's
        // answer.
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).toString(), "Reordering Presets...");
        ASSERT_TRUE(finished.wait(UplWaitMs));
        QString order;
        // Index in hex: the first case expects 0a 0e 0f 0b 0c 0d 10.
        for (int p : c.order)
            order += QString::asprintf("%02x", 10 + p);
        ASSERT_EQ(sent(UplListMsg).size(), 1);
        // Skips the first four payload bytes, eight hex digits, to reach the list of indexes.
        EXPECT_EQ(sent(UplListMsg).at(0).mid(8), order);
        // Ends this case's peer so that the next one starts with a fresh device and an unsorted
        // list.
        TearDown();
    }
}

TEST_F(UserPresets, AMoveOfAPresetNoLongerListedIsRefused)
{
    start(130, UplFwNew, dndSeven());
    // Index 12 is listed and 40 is not. One missing preset refuses the whole move, so that no
    // partial order is sent.
    QList<Index> gone{Index{12, 1, 0}, Index{40, 1, 0}};
    Tav::DeviceUserPresetMimeData data(device->presetListSyncer(), gone);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    EXPECT_FALSE(model->dropMimeData(&data, Qt::MoveAction, 1, 0, {}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "<h3>Failed Reordering Presets:</h3><p>Unexpected Error</p>");
    // Gives a datagram sent by mistake time to arrive before its absence is checked.
    QTest::qWait(50);
    EXPECT_TRUE(sent(UplListMsg).isEmpty());
}

TEST_F(UserPresets, MovesNeedTheReorderGate)
{
    start(130, OstTest::fw(1, 0, 3, 0), dndSeven());
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0)}));
    EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
    // The text looks like that of a real drag, but plain text alone does not make the data
    // acceptable.
    QMimeData foreign;
    foreign.setText(QStringLiteral("Presets on \"dev\":\nB\n"));
    EXPECT_FALSE(model->canDropMimeData(&foreign, Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(model->dropMimeData(&foreign, Qt::CopyAction, -1, -1, {}));
}

TEST_F(UserPresetCopies, CopiesFromAnotherDeviceGetNamesFreeOnIt)
{
    startSource({{1, 1, 0, "X"}, {2, 1, 0, "X"}, {3, 1, 0, "Z"}});
    startTarget({{5, 1, 0, "Z"}}, &binaryTestRepo());
    std::unique_ptr<QMimeData> data = dragFromSource({0, 1, 2});
    // The text lists the names as the source shows them; renaming happens at the drop.
    EXPECT_EQ(data->text(), "Presets on \"src\":\nX\nX\nZ\n");
    EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, 2, 0, {}));
    // In the source's own list the same data is only a move.
    EXPECT_FALSE(source.model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));

    QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), "Copying Presets...");
    ASSERT_TRUE(finished.wait(UplWaitMs));
    // Leaves room for a second end signal or a late failure, which the counts below would reveal.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    // The names come from the source's list and are written into the images, which all say "X".
    // The first X is free on the target, the second meets the first one of this same copy, and Z
    // meets the preset already there.
    EXPECT_EQ(dndImageNames(written()), (QStringList{"X", "X 1", "Z 1"}));
    EXPECT_TRUE(model->copyRequests().isEmpty());
    EXPECT_TRUE(model->operationText().isEmpty());
}

TEST_F(UserPresetCopies, AnotherModelIsRefused)
{
    startSource({{1, 1, 0, "X"}});
    // A third peer that differs in device type, which is enough to refuse the copy. The fixture
    // stops just its own two peers, so this one is stopped at the end of the test.
    UplSetup other;
    other.type = 131;
    other.uid = UplUid + 2;
    other.entries = {{1, 1, 0, "Y"}};
    UplPeer third;
    third.start(&repo, other);
    std::unique_ptr<QMimeData> data = dragFromSource({0});
    EXPECT_FALSE(third.model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
    third.stop();
}

TEST_F(UserPresetCopies, LocalPresetsShareOneSetOfTakenNames)
{
    const QString long22 = QStringLiteral("abcdefghijklmnopqrstuv");
    startTarget({{5, 1, 0, long22}}, &binaryTestRepo());
    // The first name is taken on the device, has 22 characters and is cut to 20 before " 1" is
    // added. The second X collides with the one before it, not with the device, so names handed
    // out during a copy count as taken at once.
    DndLocalPresets data(Ost::DeviceModelKey::fromDevice(device.get()), {long22, "X", "X"});
    EXPECT_TRUE(model->canDropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(model->canDropMimeData(&data, Qt::MoveAction, 0, 0, {}));
    // A default key matches no real device, so the presets are refused although they are local.
    DndLocalPresets otherModel(Ost::DeviceModelKey(), {"X"});
    EXPECT_FALSE(model->canDropMimeData(&otherModel, Qt::CopyAction, -1, -1, {}));

    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    ASSERT_TRUE(model->dropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    ASSERT_TRUE(finished.wait(UplWaitMs));
    // Local presets go through submitUserPreset, so the manager's record is checked and not the
    // images written to the device.
    EXPECT_EQ(kind->submitted, (QStringList{long22.left(20) + " 1", "X", "X 1"}));
}

TEST_F(UserPresetCopies, AHundredthCopyOfANameFails)
{
    // "X" and "X 1" to "X99" leave no number free, so no name can be found for another copy.
    QList<UplEntry> taken{{0, 1, 0, "X"}};
    for (int n = 1; n <= 99; ++n)
        taken << UplEntry{n, 1, 0, QStringLiteral("X%1").arg(n, 2, 10, QLatin1Char(' '))};
    startTarget(taken, &binaryTestRepo());
    ASSERT_EQ(model->rowCount(), 100);
    DndLocalPresets data(Ost::DeviceModelKey::fromDevice(device.get()), {"X"});
    QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    // The drop itself is accepted and the failure is signalled before the call returns. A refused
    // move differs: it returns false.
    EXPECT_TRUE(model->dropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "<h3>Failed Copying Presets:</h3><p>Unexpected Error</p>");
    EXPECT_TRUE(kind->submitted.isEmpty());
}

TEST_F(UserPresetCopies, ANameThatCannotBeWrittenEndsTheCopy)
{
    startSource({{1, 1, 0, "X"}, {2, 1, 0, "Y"}});
    // The target's converter knows no image type, so renaming the image throws.
    startTarget({{5, 1, 0, "X"}}, &repo);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    std::unique_ptr<QMimeData> data = dragFromSource({0, 1});
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
    // The images are read from the source without trouble; the failure comes at the renaming,
    // which the message places under writing.
    ASSERT_TRUE(failed.wait(UplWaitMs));
    // The second image may still be on its way, and it must not cause another report or a write.
    QTest::qWait(100);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(),
              "<h3>Failed Copying Presets (writing):</h3><p>Unexpected Error</p>");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(model->copyRequests().isEmpty());
}

TEST_F(UserPresetCopies, TheFirstFailureIsReportedOnceWhateverItsReason)
{
    // Reason 0 is an abort, 1 a rejection by the source and 2 a timeout; each has its own
    // paragraph in the message.
    struct Case
    {
        int reason;
        QString paragraph;
    };
    const QList<Case> cases{
        {0, "<p>Aborted</p>"},
        {1, "<p>Our request was rejected by \"src\" (error code 5)</p>"},
        {2, "<p>Our request to \"src\" timed out</p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // The short wait is set for the timeout case alone, so that the others cannot run into it
        // by chance.
        startSource({{1, 1, 0, "X"}, {2, 1, 0, "Y"}, {3, 1, 0, "Z"}}, c.reason == 2 ? 200 : 60000);
        startTarget({}, &binaryTestRepo());
        // Rejection and silence are set up after both peers have started, because reading the list
        // needs an answering source.
        if (c.reason == 1)
            source.udp->messages().rejections[UplPresetMsg] = 5;
        if (c.reason == 2)
            source.udp->setSilent(true);
        QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
        QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
        std::unique_ptr<QMimeData> data = dragFromSource({0, 1, 2});
        ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
        // The drop creates one read per preset at once, so all three can be inspected before an
        // event is processed.
        ASSERT_EQ(model->copyRequests().size(), 3);
        if (c.reason == 0)
            model->copyRequests().at(1)->abort();
        // An abort may report its failure inside the call. Waiting for a further signal would then
        // run into the timeout, so the count is looked at first.
        ASSERT_TRUE(failed.count() == 1 || failed.wait(UplWaitMs));
        // Longer than the 200 ms timeout, so the remaining requests have time to end and a
        // repeated report would be counted.
        QTest::qWait(300);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), "<h3>Failed Copying Presets (reading):</h3>" + c.paragraph);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(model->copyRequests().isEmpty());
        // One failed read stops the copy as a whole, and nothing is written to the target.
        EXPECT_TRUE(written().isEmpty());
        TearDown();
    }
}
