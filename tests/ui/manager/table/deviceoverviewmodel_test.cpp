// The device table's rows: roles per column for devices the real device manager finds on loopback, for a
// device on a pty pair, for a two-component test device whose preset lists disagree, and the drops of
// crossover presets.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/transport/slipdataexchanger.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/xoverpresetmimedata.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/logic/presets/devicefixture.h"
#include "tests/ui/manager/table/devicetablefixture.h"
#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <stdexcept>

using namespace devtabletest;

// Each column is checked for the text, tooltip, editor data and flags it gives in the plain state:
// online, no sync manager and no preset list. The later tests change one of these conditions at a
// time, so a wrong default shows up here first.
TEST_F(DeviceTableTest, RolesOfAFoundDevice)
{
    // Type 134 has no sync manager, so nothing is out of sync.
    Ost::Device *device = find({134, dtFw(1, 0, 4, 0), 0, 0, 1, "dsp<b>"});
    // The device pointer is dereferenced further down, so a failed search has to end the test
    // here; an EXPECT would carry on with a null pointer.
    ASSERT_NE(device, nullptr);

    // The loops and tables below count on these seven columns. A new column needs an entry in the
    // headers, the kinds and the sizes, and the literal 7 in the loops of the other tests has to
    // follow.
    EXPECT_EQ(model->columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    // The extra parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    EXPECT_EQ(headers,
              (QStringList{"Name", "Type", "Connection", "Current Preset", "Input", "Controller", "Menu"}));
    // Row headers count from one: section 0 reads 1.
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toInt(), 1);

    // The device was given a name with a tag in it, so that the raw text of the display role can
    // be told from the escaped text of the tooltip below.
    EXPECT_EQ(cell(M::NameColumn).toString(), QStringLiteral("dsp<b>"));
    Tav::Qem::DeviceTypeExpert expert;
    EXPECT_EQ(cell(M::TypeColumn).toString(), expert.displayName(device, false));
    EXPECT_EQ(cell(M::TypeColumn, Qt::ToolTipRole).toString(), expert.displayName(device, true));
    EXPECT_TRUE(cell(M::ConnectionColumn).toString().contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(cell(M::ConnectionColumn, Qt::ToolTipRole).toString(), cell(M::ConnectionColumn).toString());
    EXPECT_EQ(cell(M::PresetColumn).toString(), QStringLiteral("-"));
    // The name is plain text inside the rich-text heading.
    const QString heading = QStringLiteral("<h3>dsp&lt;b&gt;</h3>");
    EXPECT_EQ(cell(M::NameColumn, Qt::ToolTipRole).toString(),
              heading + cell(0, M::StatusTextRole).toString());
    EXPECT_FALSE(cell(M::InputColumn, Qt::ToolTipRole).isValid());

    // Indexed by column, in the order of the headers above. The kind tells which sort of cell is
    // shown, and it may change with the device's state: the preset cell turns from "valuelist"
    // into "pseudobutton" once the preset lists disagree.
    const QStringList kinds{"warning", "", "connection", "valuelist", "valuelist", "button", "menu"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(cell(c, M::CellKindRole).toString(), kinds.at(c)) << c;
    // Characters to make room for, by column; 0 marks a column that gives no size hint. Column 1
    // has 16, so itemSizeForChars(16) is expected, while column 0 has to return an invalid
    // QVariant and not an empty size.
    const int sizes[] = {0, 16, 14, 15, 9, 0, 0};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(cell(c, Qt::SizeHintRole),
                  sizes[c] ? QVariant(OstGui::itemSizeForChars(sizes[c])) : QVariant())
            << c;
    // The cell hands out the very QAction the menu side uses, compared by pointer, so enabling or
    // renaming the action in one place shows in both.
    EXPECT_EQ(cell(M::ControllerColumn, M::EditorItemsRole).value<QAction *>(), action(E::ControllerAction));
    EXPECT_EQ(cell(M::NameColumn, M::EditorItemsRole).toStringList(), QStringList());
    EXPECT_FALSE(cell(M::MenuColumn, M::EditorDataRole).isValid());
    EXPECT_EQ(cell(M::ConnectionColumn, M::ConnectionInfoRole).value<Ost::ConnectionInfo>(),
              device->connectionInfo());
    EXPECT_EQ(cell(M::MenuColumn, M::SyncManagerRole).value<Tav::AbstractSyncManager *>(), nullptr);
    EXPECT_FALSE(cell(M::NameColumn, M::BusyRole).toBool());
    // Compared with the action and not with a fixed value: the role and the menu entry have to
    // agree, whichever way the visibility turns out.
    EXPECT_EQ(cell(0, M::FirmwareUpdateVisibleRole).toBool(), action(E::UpdateFirmwareAction)->isVisible());
    EXPECT_TRUE(cell(0, M::CustomFirmwareVisibleRole).toBool());
    EXPECT_EQ(cell(0, M::SyncAvailableRole).value<M::SyncAvailable>(), M::SyncAvailable::No);
    EXPECT_FALSE(cell(0, Qt::DecorationRole).isValid());
    EXPECT_FALSE(cell(1, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(cell(M::PresetColumn, Qt::FontRole).isValid());
    EXPECT_FALSE(cell(0, Qt::UserRole + 10).isValid());

    // Online: every cell takes drops; the two editable columns; an empty preset list disables its cell.
    for (int c = 0; c < 7; ++c)
        EXPECT_TRUE(model->flags(model->index(0, c)) & Qt::ItemIsDropEnabled) << c;
    EXPECT_TRUE(model->flags(model->index(0, M::PresetColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(0, M::InputColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, M::NameColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, M::PresetColumn)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model->flags(model->index(0, M::MenuColumn)) & Qt::ItemIsEnabled);
    // An invalid index gets no flags at all, so a drop on the empty area of the view finds nothing
    // enabled there.
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model->supportedDropActions(), Qt::CopyAction);
}

TEST_F(DeviceTableTest, OutOfSyncDeviceOffersAResync)
{
    // The scripted device has no global preset to read, so the Amp2 kind stays out of sync.
    Ost::Device *device = find({176, dtFw(1, 0, 4, 0), 0, 0, 1, "amp"});
    ASSERT_NE(device, nullptr);
    // The sync attempt runs in the event loop and has to fail before a retry is offered. Reading
    // the cells without this wait would catch the row in its earlier state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->syncAvailable(device) == M::SyncAvailable::MayRetry; },
                                DtWaitMs));
    EXPECT_EQ(cell(0, M::SyncAvailableRole).value<M::SyncAvailable>(), M::SyncAvailable::MayRetry);
    // QIcon has no equality operator, so the icons are compared by colour.
    EXPECT_EQ(iconColour(cell(M::NameColumn, Qt::DecorationRole).value<QIcon>()),
              styleIconColour("exchange32"));
    // The sync state overrides what the columns say for themselves: even the Input column, which
    // has no tooltip in the plain state, now carries the resync text, and the alert colour covers
    // the whole row.
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(cell(c, Qt::ToolTipRole).toString(),
                  QStringLiteral("\"amp\" is out of sync - click to resync"))
            << c;
        EXPECT_EQ(cell(c, Qt::ForegroundRole).value<QColor>(),
                  GlobalStyleParams::instance()->semiAlertFontColor())
            << c;
    }
    EXPECT_EQ(cell(0, M::SyncManagerRole).value<Tav::AbstractSyncManager *>(),
              manager->syncManagerForDevice(device));
    // Type 176 chooses its input in a dialog: the "Configure" action.
    EXPECT_EQ(cell(M::InputColumn, M::CellKindRole).toString(), QStringLiteral("button"));
    EXPECT_EQ(cell(M::InputColumn, M::EditorItemsRole).value<QAction *>(), action(E::InputConfigAction));
    EXPECT_EQ(action(E::InputConfigAction)->text(), QStringLiteral("Configure"));
    // The action is offered but disabled while the device is out of sync.
    EXPECT_FALSE(action(E::InputConfigAction)->isEnabled());
}

TEST_F(DeviceTableTest, ReportsAndLookUps)
{
    Ost::Device *device = find({134, dtFw(1, 0, 4, 0), 0, 0, 1, "dsp"});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(manager->syncManagerForDevice(device), nullptr);
    EXPECT_EQ(model->syncManagerFor(device), nullptr);

    // A second report refreshes the one row and tells again.
    QSignalSpy online(model.get(), &M::deviceOnlineStateChanged);
    // Both spies are created after the device was found, so they count just the second report: one
    // state signal and no inserted row.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    manager->addDevice(device);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(online.count(), 1);
    EXPECT_EQ(online.at(0).at(0).value<Ost::Device *>(), device);

    OstTest::TestDevice stranger;
    // The two lookups fail differently: an unknown device gives row -1, while deviceAt throws for
    // a row outside the table. The result of rowOf therefore has to be checked before it is passed
    // to deviceAt.
    EXPECT_EQ(model->rowOf(&stranger), -1);
    EXPECT_EQ(model->rowOf(device), 0);
    EXPECT_EQ(model->deviceAt(0), device);
    // With one row, rowCount() is 1, the first row past the end.
    EXPECT_THROW(model->deviceAt(model->rowCount()), std::out_of_range);
    EXPECT_THROW(model->deviceAt(-1), std::out_of_range);

    // Without a sync manager the input cannot be set.
    EXPECT_FALSE(model->setData(model->index(0, M::InputColumn), 1));
    EXPECT_FALSE(model->setData(model->index(0, M::NameColumn), QStringLiteral("x")));
}

// Writing to the preset cell does not recall anything by itself. The model checks the type of the
// value and the role, then emits presetRecallRequested and leaves the recall to whoever listens.
TEST_F(DeviceTableTest, PresetCellRecallsOnlyAPresetAddress)
{
    ASSERT_NE(find({134, dtFw(1, 0, 4, 0)}), nullptr);
    QSignalSpy recall(model.get(), &M::presetRecallRequested);
    const QModelIndex preset = model->index(0, M::PresetColumn);
    EXPECT_FALSE(model->setData(preset, QStringLiteral("not a preset")));
    EXPECT_FALSE(model->setData(preset, QVariant()));
    // The value is a proper preset address here; it is refused for its role. The accepted call
    // below leaves the role out and so uses setData's default, Qt::EditRole.
    EXPECT_FALSE(model->setData(preset, QVariant::fromValue(DtIndex{3, 0, 1}), Qt::DisplayRole));
    EXPECT_EQ(recall.count(), 0);
    EXPECT_TRUE(model->setData(preset, QVariant::fromValue(DtIndex{3, 0, 1})));
    ASSERT_EQ(recall.count(), 1);
    EXPECT_EQ(recall.at(0).at(0).value<Ost::Device *>(), model->deviceAt(0));
    EXPECT_EQ(recall.at(0).at(1).value<DtIndex>(), (DtIndex{3, 0, 1}));
}

TEST_F(DeviceTableTest, FailedInputSelectionIsPassedOn)
{
    Ost::Device *device = find({130, dtFw(1, 0, 4, 0)});
    ASSERT_NE(device, nullptr);
    ASSERT_NE(model->syncManagerFor(device), nullptr);
    EXPECT_EQ(cell(M::InputColumn, M::CellKindRole).toString(), QStringLiteral("valuelist"));
    // Ids and labels are parallel lists: the label at a position belongs to the id at the same
    // position. setData expects the id, not the position, which is why the sizes have to match.
    const QList<int> ids = cell(M::InputColumn, M::EditorDataRole).value<QList<int>>();
    EXPECT_EQ(ids.size(), cell(M::InputColumn, M::EditorItemsRole).toStringList().size());
    // Guards ids.first() below, which must not be called on an empty list.
    ASSERT_FALSE(ids.isEmpty());
    // An id that is no byte selects nothing.
    EXPECT_FALSE(model->setData(model->index(0, M::InputColumn), 256));
    // Text that is no number is refused like 256, which is one more than a byte can hold.
    EXPECT_FALSE(model->setData(model->index(0, M::InputColumn), QStringLiteral("x")));

    // Set after the device was found, so that the refusal meets the input write and not the
    // messages that connect the device.
    udp->messages().rejections[DtDeviceDataMsg] = 1;
    QSignalSpy failed(model.get(), &M::setInputFailed);
    // True means that the write was started, not that it succeeded. The refusal arrives later,
    // through setInputFailed, once the wait below runs the event loop.
    EXPECT_TRUE(model->setData(model->index(0, M::InputColumn), ids.first()));
    ASSERT_TRUE(failed.wait(DtWaitMs));
    EXPECT_NE(failed.at(0).at(0).value<Ost::AbstractRequest *>(), nullptr);
    EXPECT_EQ(failed.at(0).at(1).value<Ost::AbstractRequest::FailureReason>(),
              Ost::AbstractRequest::Rejected);
}

TEST_F(DeviceTableTest, HeldElsewhereAndOffline)
{
    Ost::Device *device = find({273, dtFw(1, 0, 4, 0), 0, 0, 1, "spk"}, true);
    ASSERT_NE(device, nullptr);
    // A device held elsewhere has the same icon and text colour as one that is out of sync; the
    // role's value and the tooltip tell the two cases apart.
    EXPECT_EQ(cell(0, M::SyncAvailableRole).value<M::SyncAvailable>(), M::SyncAvailable::MayTakeOver);
    EXPECT_EQ(iconColour(cell(M::NameColumn, Qt::DecorationRole).value<QIcon>()),
              styleIconColour("exchange32"));
    EXPECT_FALSE(cell(M::TypeColumn, Qt::DecorationRole).isValid());
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(
            cell(c, Qt::ToolTipRole).toString(),
            QStringLiteral("\"spk\" is engaged by another control unit - click to take over connection"))
            << c;
        EXPECT_EQ(cell(c, Qt::ForegroundRole).value<QColor>(),
                  GlobalStyleParams::instance()->semiAlertFontColor())
            << c;
    }

    QSignalSpy online(model.get(), &M::deviceOnlineStateChanged);
    auto *direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device);
    ASSERT_NE(direct, nullptr);
    direct->setOnline(false);
    // Checked without a wait: the model has to pass the change on within the setOnline call
    // itself.
    EXPECT_EQ(online.count(), 1);
    EXPECT_EQ(cell(M::ConnectionColumn).toString(), QStringLiteral("Offline"));
    // Going offline withdraws the offer to take over, since there is no connection left to take.
    EXPECT_EQ(cell(0, M::SyncAvailableRole).value<M::SyncAvailable>(), M::SyncAvailable::No);
    EXPECT_FALSE(cell(0, M::BusyRole).toBool());
    for (int c = 0; c < 7; ++c) {
        const Qt::ItemFlags flags = model->flags(model->index(0, c));
        EXPECT_FALSE(flags & Qt::ItemIsEnabled) << c;
        EXPECT_FALSE(flags & Qt::ItemIsDropEnabled) << c;
    }
    EXPECT_FALSE(action(E::IdentifyAction)->isEnabled());
}

TEST_F(DeviceTableTest, SerialDeviceShowsItsPort)
{
    OstTest::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    // This network device takes row 0 and serves as the counterpart: the serial device lands in
    // row 1, and the port and update mode checks compare the two.
    ASSERT_NE(find({134, dtFw(1, 0, 4, 0)}), nullptr);
    Ost::DirectlyConnectedDevice *serial = addSerialDevice(pty.a(), 134, dtFw(1, 0, 4, 0));
    ASSERT_EQ(model->rowCount(), 2);
    const int row = model->rowOf(serial);
    ASSERT_EQ(row, 1);
    EXPECT_EQ(model->index(row, M::ConnectionColumn).data().toString(), pty.nameA());
    EXPECT_EQ(model->entryAt(row)->serialPortInfo(), pty.a());
    EXPECT_EQ(model->entryAt(0)->serialPortInfo(), QString());
    QAction *updateMode = model->actionFor(serial, E::FirmwareUpdateModeAction);
    EXPECT_TRUE(updateMode->isEnabled());
    EXPECT_FALSE(model->actionFor(model->deviceAt(0), E::FirmwareUpdateModeAction)->isEnabled());

    // Offline, a serial device still names its port and may be resynced and put in update mode.
    serial->setOnline(false);
    // A network device reads "Offline" in this state, as HeldElsewhereAndOffline checks.
    EXPECT_EQ(model->index(row, M::ConnectionColumn).data().toString(), pty.nameA());
    EXPECT_TRUE(model->actionFor(serial, E::ForceResyncAction)->isEnabled());
    EXPECT_TRUE(model->actionFor(serial, E::CustomFirmwareAction)->isEnabled());

    // A busy port refreshes the first three cells of its row only.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The other end of the pair belongs to no row, so nothing may be refreshed.
    model->onPortBusyStateChanged(pty.b());
    EXPECT_EQ(changed.count(), 0);
    // Emitted by the manager instead of calling the slot, which also proves that the model is
    // connected to the signal.
    Q_EMIT manager->portBusyStateChanged(pty.a());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model->index(row, 0));
    // Columns 0 to 2 are Name, Type and Connection; the preset and the cells after it are left
    // alone.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model->index(row, 2));
}

TEST_F(DeviceTableTest, InconsistentAndDirtyPresetLists)
{
    ASSERT_NE(find({134, dtFw(1, 0, 4, 0)}), nullptr);
    // A two-component test device: not directly connected, no sync manager of its own.
    OstTest::TestDevice device(2);
    OstTest::DeviceFields fields;
    fields.type = 1100;
    fields.firmware = dtFw(1, 0, 4, 0);
    fields.name = QStringLiteral("two");
    device.data = OstTest::device(fields);
    auto *syncer = new Ost::PresetListSyncerUserBase(&device);
    device.useSyncer(syncer);
    manager->addDevice(&device);
    const int row = model->rowOf(&device);
    ASSERT_EQ(row, 1);
    // Reads the row of the test device, which is row 1, behind the device found on loopback.
    auto at = [&](int column, int role = Qt::DisplayRole) { return model->index(row, column).data(role); };
    QAction *doctor = model->actionFor(&device, E::DeviceDoctorAction);
    EXPECT_FALSE(doctor->isVisible());

    // Queues one preset list per component, starts a read and runs the event loop until the syncer
    // reports the result. It returns false on a timeout, so callers assert it before they look at
    // the cells.
    auto read = [&](const QList<QByteArray> &answers) {
        device.comm.device.readQueue[3] = answers;
        QSignalSpy retrieved(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        syncer->retrievePresetList();
        return retrieved.wait(DtWaitMs);
    };
    // The first component lacks preset 2, which the second one has, so the lists disagree.
    ASSERT_TRUE(read({dtPresetList({{1, "One"}}), dtPresetList({{1, "One"}, {2, "Two"}})}));
    EXPECT_EQ(at(M::PresetColumn).toString(), QStringLiteral("inconsistent"));
    EXPECT_TRUE(at(M::PresetColumn, Qt::FontRole).value<QFont>().italic());
    EXPECT_EQ(at(M::PresetColumn, Qt::ForegroundRole).value<QColor>(),
              GlobalStyleParams::instance()->alertFontColor());
    EXPECT_EQ(at(M::PresetColumn, M::CellKindRole).toString(), QStringLiteral("pseudobutton"));
    EXPECT_EQ(at(M::PresetColumn, Qt::ToolTipRole).toString(),
              QStringLiteral("The preset list on \"two\" is inconsistent. Click to repair."));
    // The editor list is empty, yet the cell stays enabled, unlike that of a device with an empty
    // preset list: a disabled cell could not take the click that starts the repair.
    EXPECT_TRUE(model->flags(model->index(row, M::PresetColumn)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(doctor->isVisible());
    EXPECT_EQ(doctor->font().weight(), QFont::Bold);
    EXPECT_TRUE(at(M::PresetColumn, M::EditorItemsRole).toStringList().isEmpty());

    QSignalSpy doctorAsked(model.get(), &M::deviceDoctorRequested);
    QSignalSpy recall(model.get(), &M::presetRecallRequested);
    // The address is well formed and would ask for a recall if the lists agreed. While they
    // disagree, the same write is turned into a request for the device doctor and still returns
    // true.
    EXPECT_TRUE(model->setData(model->index(row, M::PresetColumn), QVariant::fromValue(DtIndex{1, 0, 0})));
    ASSERT_EQ(doctorAsked.count(), 1);
    EXPECT_EQ(doctorAsked.at(0).at(0).value<const ManagerDeviceEntry *>(), model->entryAt(row));
    EXPECT_EQ(recall.count(), 0);

    // Agreeing lists with a modified active preset: marked in the table, bare as edit text.
    ASSERT_TRUE(read({dtPresetList({{1, "One"}, {2, "Two"}}), dtPresetList({{1, "One"}, {2, "Two"}})}));
    EXPECT_FALSE(doctor->isVisible());
    // The list is known now, but no active preset has been set yet.
    EXPECT_EQ(at(M::PresetColumn).toString(), QStringLiteral("-"));
    QSignalSpy presetCell(model.get(), &QAbstractItemModel::dataChanged);
    // The third argument marks the active preset as modified, which adds the star: "Two" is shown
    // as "Two*", while the edit role keeps "Two" so that the text still matches an entry of the
    // editor list.
    syncer->setActivePresetReference(DtIndex{2, 0, 0}, DtIndex{}, true);
    ASSERT_GE(presetCell.count(), 1);
    // More than one change may be reported, so the last one is checked; it has to cover the preset
    // cell alone.
    EXPECT_EQ(presetCell.last().at(0).toModelIndex(), model->index(row, M::PresetColumn));
    EXPECT_EQ(presetCell.last().at(1).toModelIndex(), model->index(row, M::PresetColumn));
    EXPECT_EQ(at(M::PresetColumn).toString(), QStringLiteral("Two*"));
    EXPECT_EQ(at(M::PresetColumn, Qt::EditRole).toString(), QStringLiteral("Two"));
    EXPECT_EQ(at(M::PresetColumn, Qt::ToolTipRole).toString(), QStringLiteral("Two*"));
    EXPECT_EQ(at(M::PresetColumn, M::CellKindRole).toString(), QStringLiteral("valuelist"));
    EXPECT_FALSE(at(M::PresetColumn, Qt::FontRole).isValid());
    EXPECT_EQ(at(M::PresetColumn, M::EditorItemsRole).toStringList(), (QStringList{"One", "Two"}));
    // Parallel to the labels above: "Two" at position 1 belongs to the address {2, 0, 0}, which is
    // what setData takes.
    EXPECT_EQ(at(M::PresetColumn, M::EditorDataRole).value<QList<DtIndex>>(),
              (QList<DtIndex>{{1, 0, 0}, {2, 0, 0}}));
    // The list type iterates as variants.
    EXPECT_EQ(at(M::PresetColumn, M::EditorDataRole).value<QVariantList>().size(), 2);
    // An active index the list does not hold.
    syncer->setActivePresetReference(DtIndex{9, 0, 0}, DtIndex{}, false);
    EXPECT_EQ(at(M::PresetColumn).toString(), QStringLiteral("-"));
    // The test device is a local of this function, while the model belongs to the fixture and
    // would outlive it. Dropping the model here keeps it from holding a row for a destroyed
    // device.
    model.reset();
}

TEST_F(DeviceTableTest, CrossoverPresetDrops)
{
    Ost::Device *device = find({176, dtFw(1, 0, 4, 0)});
    ASSERT_NE(device, nullptr);
    // Declared before the databases, so it is destroyed after them and the directory is removed
    // once they have been released.
    QTemporaryDir files;
    auto own = std::make_shared<DtSettingsDb>(QDir(files.path()).filePath(QStringLiteral("own.ddd")), 176);
    auto other =
        std::make_shared<DtSettingsDb>(QDir(files.path()).filePath(QStringLiteral("other.ddd")), 130);
    Tav::XoverPresetMimeData fits(own, {0, 2});
    Tav::XoverPresetMimeData foreign(other, {0});
    QMimeData plain;
    ASSERT_TRUE(fits.isForDeviceType(device));

    // The first case is the accepted one. Each of the others changes one thing: the action, a row
    // of -1 for a drop between or beside the rows, row 1 in a table of one row, a database for
    // type 130 instead of 176, or data that holds no crossover presets.
    struct Case
    {
        const QMimeData *data;
        Qt::DropAction action;
        int row;
        bool accepted;
    };
    const Case cases[] = {
        {&fits, Qt::CopyAction, 0, true},     {&fits, Qt::MoveAction, 0, false},
        {&fits, Qt::CopyAction, -1, false},   {&fits, Qt::CopyAction, 1, false},
        {&foreign, Qt::CopyAction, 0, false}, {&plain, Qt::CopyAction, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model->canDropMimeData(c.data, c.action, c.row, 0, QModelIndex()), c.accepted) << c.row;

    QSignalSpy upload(model.get(), &M::uploadSelectionRequested);
    EXPECT_FALSE(model->dropMimeData(&plain, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model->dropMimeData(&fits, Qt::CopyAction, -1, 0, QModelIndex()));
    EXPECT_EQ(upload.count(), 0);
    // The drop itself asks neither the action nor the type.
    EXPECT_TRUE(model->dropMimeData(&foreign, Qt::MoveAction, 0, 3, QModelIndex()));
    ASSERT_EQ(upload.count(), 1);
    EXPECT_EQ(upload.at(0).at(0).value<const ManagerDeviceEntry *>(), model->entryAt(0));
    // The signal carries the pointer to the dragged data itself, not a copy, so a receiver that
    // needs it later has to mind its lifetime.
    EXPECT_EQ(upload.at(0).at(1).value<const Tav::XoverPresetMimeData *>(), &foreign);

    qobject_cast<Ost::DirectlyConnectedDevice *>(device)->setOnline(false);
    // The same drop as the accepted first case; being offline is enough to refuse it.
    EXPECT_FALSE(model->canDropMimeData(&fits, Qt::CopyAction, 0, 0, QModelIndex()));
}
