/*
 * Checks how crossover presets are collected, shown as a tree and dragged. The model tests feed
 * hand-made preset infos into a three-level model of product line, speaker component and preset,
 * then look at merging, index ids, the row limit and the mime data of a drag. The reader tests go
 * the other way round: they store presets in a working project, export it to a definition database
 * and turn its rows back into an info list. What links the two is the location of an info, the
 * database row that a drag hands on.
 */
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/dddpresetreader.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/xoverpresetlistmodel.h"
#include "logic/persistence/xoverpresetmimedata.h"
#include "logic/presets/dcruniversal.h"

#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <memory>

using OstTest::LogCapture;
using Tav::XoverPresetListModel;

namespace {

// Builds an info whose three ids place it in the tree. The names argument goes into all display
// texts, so a test can tell from a text which package supplied it.
Ost::XoverPresetInfo info(const QString &line, const QString &component, const QString &preset, int row,
                          const QString &names = "n")
{
    Ost::XoverPresetInfo i;
    i.productLineId = line;
    i.speakerComponentId = component;
    i.presetId = preset;
    i.productLineName = names + " line " + line;
    i.speakerComponentName = names + " component " + component;
    i.presetDisplayName = names + " preset " + preset;
    i.sampleRateCode = 2;
    // Location is a variant of a list index and a qint32; the cast picks the row number
    // alternative.
    i.location = qint32(row);
    i.setChannelCategories({1, 3});
    return i;
}

Ost::XoverPresetInfoList listOf(const QVector<Ost::XoverPresetInfo> &infos)
{
    Ost::XoverPresetInfoList list;
    for (const Ost::XoverPresetInfo &i : infos)
        list.insert(i);
    return list;
}

// Gives each test an empty model. No database is attached at first, so a test that wants dragging
// has to set one.
class XoverPresetListModelTest : public OstTest::PersistenceTest
{
protected:
    std::shared_ptr<Tav::AbstractPresetDb> database(const QString &settings)
    {
        // The counter yields lib0.ddd, lib1.ddd and so on, so that a test can hold several
        // databases. The extra SQL is appended after the project script because it updates the row
        // which that script creates.
        const QString file = makeDb(QStringLiteral("lib%1.ddd").arg(m_files++),
                                    OstTest::legacyProjectSql(8, "Box") + settings);
        return std::shared_ptr<Tav::DbManager>(Tav::DbManager::openReadOnly(&m_repo, file));
    }
    XoverPresetListModel model;
    int m_files = 0;
};

} // namespace

TEST_F(XoverPresetListModelTest, PackagesMergeByIdentifiers)
{
    model.setOwnList(listOf({info("own.line", "c", "o1", 9)}));
    // Package b is written first but a is merged first, since packages go by name. The lines come
    // out as own.line from the own list, then p.l from a, then late.line, which b alone has.
    model.setInfoLists({{"b", listOf({info("p.l", "c", "x", 4, "B"), info("late.line", "d", "y", 5, "B")})},
                        {"a", listOf({info("p.l", "c", "x", 7, "A"), info("p.l", "c", "z", 8, "A")})}});
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex own = model.index(0, 0);
    const QModelIndex line = model.index(1, 0);
    EXPECT_EQ(own.data(XoverPresetListModel::ProductLineIdRole), "own.line");
    EXPECT_EQ(line.data(XoverPresetListModel::ProductLineIdRole), "p.l");
    EXPECT_EQ(model.index(2, 0).data(XoverPresetListModel::ProductLineIdRole), "late.line");
    ASSERT_EQ(model.rowCount(line), 1);
    const QModelIndex component = model.index(0, 0, line);
    // Preset x is in both packages under the same three ids and makes one row; with z from package
    // a that gives 2.
    ASSERT_EQ(model.rowCount(component), 2);
    const QModelIndex x = model.index(0, 0, component);
    EXPECT_EQ(x.data(XoverPresetListModel::PresetIdRole), "x");
    EXPECT_EQ(model.index(1, 0, component).data(XoverPresetListModel::PresetIdRole), "z");
    // Texts from the package whose name sorts first.
    EXPECT_EQ(line.data().toString(), "A line p.l\n1 Speaker(s)");
    EXPECT_EQ(component.data().toString(), "A component c\n2 Preset(s)");
    EXPECT_EQ(x.data().toString(), "A preset x\n");
    EXPECT_EQ(x.data(XoverPresetListModel::InOwnListRole), false);
    EXPECT_EQ(x.data(XoverPresetListModel::InNamedListRole), true);
    EXPECT_EQ(own.data(XoverPresetListModel::InOwnListRole), true);
    EXPECT_EQ(own.data(XoverPresetListModel::InNamedListRole), false);
    EXPECT_EQ(x.data(XoverPresetListModel::ChannelCategoriesRole).value<QVector<int>>(),
              (QVector<int>{1, 3}));
    EXPECT_EQ(x.data(XoverPresetListModel::SampleRateCodeRole), 2);
    // A row answers id roles of its own level and those above; asking a line for a component, or a
    // component for a preset, gives an invalid value.
    EXPECT_FALSE(line.data(XoverPresetListModel::SpeakerComponentIdRole).isValid());
    EXPECT_FALSE(component.data(XoverPresetListModel::PresetIdRole).isValid());
    EXPECT_FALSE(component.data(XoverPresetListModel::SampleRateCodeRole).isValid());
    EXPECT_FALSE(x.data(265).isValid());
    EXPECT_TRUE(model.hasChildren(QModelIndex()));
    EXPECT_TRUE(model.hasChildren(line));
    // A component denies having children although its rowCount() is 2, so a view that asks
    // hasChildren() will not offer to expand it.
    EXPECT_FALSE(model.hasChildren(component));
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());

    // The key runs from preset to component to line. Location 7 is the one from package a; b had 4
    // for the same preset.
    EXPECT_EQ(model.xoverPresetInfo({"x", "c", "p.l"}).location,
              (std::variant<Ost::PresetInfoList::Index, qint32>(7)));
    EXPECT_EQ(model.xoverPresetInfo({"o1", "c", "own.line"}).presetDisplayName, "n preset o1");
    // An unknown key does not throw but returns an info without channel categories.
    EXPECT_TRUE(model.xoverPresetInfo({"q", "c", "p.l"}).channelCategories().isEmpty());
}

TEST_F(XoverPresetListModelTest, InternalIdsPackRowsPerLevel)
{
    QVector<Ost::XoverPresetInfo> infos;
    for (int l = 0; l <= 5; ++l)
        infos << info(QString("l%1").arg(l), "c0", "p0", 0);
    for (int c = 1; c <= 2; ++c)
        infos << info("l5", QString("c%1").arg(c), "p0", 0);
    for (int p = 1; p <= 3; ++p)
        infos << info("l5", "c2", QString("p%1").arg(p), p);
    model.setInfoLists({{"pkg", listOf(infos)}});
    const QModelIndex preset = model.index(3, 0, model.index(2, 0, model.index(5, 0)));
    ASSERT_TRUE(preset.isValid());
    // An id holds the rows of the ancestors, each plus one, in steps of 4096: line row 5 gives 6,
    // component row 2 gives 3, and 6 * 4096 + 3 = 24579. The component's id is just the 6, and a
    // line has 0. The added one keeps a parent in row 0 apart from no parent.
    EXPECT_EQ(preset.internalId(), 24579u);
    EXPECT_EQ(preset.data(XoverPresetListModel::PresetIdRole), "p3");
    const QModelIndex component = model.parent(preset);
    EXPECT_EQ(component.row(), 2);
    EXPECT_EQ(component.internalId(), 6u);
    EXPECT_EQ(model.parent(component).row(), 5);
    EXPECT_EQ(model.parent(component).internalId(), 0u);
    EXPECT_FALSE(model.parent(model.parent(component)).isValid());
}

TEST_F(XoverPresetListModelTest, ComponentsBeyondTheIdRangeAreCut)
{
    QVector<Ost::XoverPresetInfo> infos;
    // With 4100 components the rows would run to 4099. A row plus one must stay below 4096 to fit
    // its share of an id, so 4094 is the last usable row and 4095 components remain.
    for (int c = 0; c < 4100; ++c)
        infos << info("big.line", QString("c%1").arg(c), "p", c);
    LogCapture log;
    model.setInfoLists({{"pkg", listOf(infos)}});
    EXPECT_EQ(log.count(QtWarningMsg, "beyond row 4094"), 1);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex line = model.index(0, 0);
    ASSERT_EQ(model.rowCount(line), XoverPresetListModel::maxRow + 1);
    const QModelIndex last = model.index(0, 0, model.index(XoverPresetListModel::maxRow, 0, line));
    EXPECT_EQ(last.data(XoverPresetListModel::SpeakerComponentIdRole), "c4094");
    // Going up twice from the preset under the last allowed component proves that its id still
    // unpacks to the right line.
    EXPECT_EQ(model.parent(model.parent(last)), line);
}

TEST_F(XoverPresetListModelTest, DragNeedsSourceDatabase)
{
    model.setInfoLists(
        {{"pkg", listOf({info("p.l", "c", "x", 0), info("p.l", "c", "y", 2), info("p.l", "d", "z", 5)})}});
    const QModelIndex line = model.index(0, 0);
    // Without a source database the rows can be selected but not dragged.
    EXPECT_EQ(model.flags(line), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    model.setSourceDatabase(database("UPDATE project_settings SET device_type_id = 176;"));
    EXPECT_EQ(model.flags(line), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1, 0, line), line}));
    auto *xover = qobject_cast<Tav::XoverPresetMimeData *>(mime.get());
    ASSERT_NE(xover, nullptr);
    // The selection is flattened in the order given: component d contributes 5, then the line
    // contributes its presets 0, 2 and 5. Row 5 appears twice because overlapping selections are
    // not reduced.
    EXPECT_EQ(xover->rows(), (QVector<int>{5, 0, 2, 5}));
    EXPECT_EQ(xover->text(), "<Xover-Presets \"Box\": 5, 0, 2, 5>");

    OstTest::StubDevice device;
    QByteArray entry(Ost::DeviceData::EntrySize, '\0');
    // The first byte of the entry equals the device_type_id of 176 set in the database above,
    // which is what makes the device match.
    entry[0] = char(176);
    device.data = Ost::DeviceData::fromEntries({entry});
    EXPECT_TRUE(xover->isForDeviceType(&device));
    EXPECT_FALSE(xover->isForDeviceType(nullptr));
    // The drag keeps the database after the model let go of it.
    model.setSourceDatabase(nullptr);
    EXPECT_TRUE(xover->isForDeviceType(&device));
    // A different type id and a missing database both answer false, as does the null device above.
    EXPECT_FALSE(Tav::XoverPresetMimeData(database("UPDATE project_settings SET device_type_id = 0;"), {})
                     .isForDeviceType(&device));
    EXPECT_FALSE(Tav::XoverPresetMimeData(nullptr, {}).isForDeviceType(&device));
}

namespace {

// Supplies an in-progress project to export from. The presets pointer belongs to the manager and
// must not be used once that is reset.
class DddReaderTest : public OstTest::PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();
        manager = Tav::DbManager::openWorkingProject(&repository, nullptr);
        presets = manager->presetListModel();
    }
    void TearDown() override
    {
        // The manager goes before the base class tears down its part. It was opened with a pointer
        // to the repository, which is declared earlier and so outlives it.
        manager.reset();
        PersistenceTest::TearDown();
    }
    void insert(int presetTypeId, const QString &presetId)
    {
        std::unique_ptr<Ost::DPreset> preset(repository.createPreset(presetTypeId));
        // Type 4000 alone gets its preset-id set here; the 4000 presets of a test thus differ in
        // nothing but that id.
        if (presetTypeId == 4000)
            preset->setValue(Ost::TIAddr{"device", "speaker-meta", "preset-id"}, presetId);
        ASSERT_TRUE(presets->appendEmptyRow());
        ASSERT_TRUE(presets->insertPreset(presetId, *preset));
    }

    Tav::DCRUniversal repository{QDir(":/zox"), Tav::DCRUniversal::builtInFiles()};
    std::unique_ptr<Tav::DbManager> manager;
    Tav::PresetListSqlModel *presets = nullptr;
};

} // namespace

TEST_F(DddReaderTest, CrossoverPresetsOfADefinitionDatabase)
{
    insert(4000, "first.v1");
    insert(4001, "global");
    insert(4000, "second.v1");
    const QString file = path("lib.ddd");
    // Zero means that the export succeeded. Everything after this reads the exported file.
    ASSERT_EQ(manager->exportDdd(file, false, true), 0);
    {
        const auto ddd = Tav::DbManager::openReadOnly(&repository, file);
        LogCapture log;
        const Ost::XoverPresetInfoList list = Tav::xoverPresetInfoListFromDb(*ddd->presetListModel());
        EXPECT_EQ(log.count(QtWarningMsg, "In DDD: Ignoring preset of type PTI4001 @ 1"), 1)
            << log.lines().join('\n').toStdString();
        ASSERT_EQ(list.totalPresetCount(), 2);
        const Ost::XoverPresetInfo &first = list.info({0, 0, 0});
        const Ost::XoverPresetInfo &second = list.info({1, 0, 0});
        EXPECT_EQ(first.presetId, "first.v1");
        EXPECT_EQ(first.location, (std::variant<Ost::PresetInfoList::Index, qint32>(0)));
        EXPECT_EQ(second.presetId, "second.v1");
        // The location is the row in the database, not the position in the list: skipping the 4001
        // preset in row 1 leaves the second one at 2.
        EXPECT_EQ(second.location, (std::variant<Ost::PresetInfoList::Index, qint32>(2)));
    }

    // A row that does not parse is skipped.
    OstTest::sqlite(file, "UPDATE presets SET xml = 'not a preset' WHERE name = 'first.v1';");
    // The file is opened anew after each change made from outside, so the list is built from the
    // altered rows.
    const auto ddd = Tav::DbManager::openReadOnly(&repository, file);
    LogCapture log;
    const Ost::XoverPresetInfoList list = Tav::xoverPresetInfoListFromDb(*ddd->presetListModel());
    EXPECT_EQ(log.count(QtWarningMsg, "In DDD: Ignoring unparsable preset @ 0"), 1);
    ASSERT_EQ(list.totalPresetCount(), 1);
    EXPECT_EQ(list.info({0, 0, 0}).presetId, "second.v1");

    // The same preset id twice in one component.
    OstTest::sqlite(file, "UPDATE presets SET xml = (SELECT xml FROM presets WHERE name = 'second.v1') "
                          "WHERE name = 'first.v1';");
    const auto twice = Tav::DbManager::openReadOnly(&repository, file);
    // Unlike a foreign or unparsable row, a duplicate is not skipped with a warning; it ends the
    // whole read with an exception.
    EXPECT_THROW(Tav::xoverPresetInfoListFromDb(*twice->presetListModel()), Ost::DuplicateInfoException);
}
