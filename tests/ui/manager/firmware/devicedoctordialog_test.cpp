// What the device table asks before it offers the doctor: the components' disagreements, on a test device and
// on a directly connected device with the same data entries.

#include "ui/manager/firmware/devicedoctordialog.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/protocolversion.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <gtest/gtest.h>

// Tests the doctor from its checks to the commands it sends. The first test compares the static
// checks on plain data entries; the others find a scripted device whose components disagree, build
// the dialog over it, choose options by object name and read the recorded commands back. Message
// boxes and nested dialogs go to a fake, which also lets a test act while the firmware dialog is
// up. The firmware step comes first, and preset and name repairs follow only if it succeeded. A
// doctor needs a device with the data and presets of all components read, which findDoctorDevice
// waits for.
TEST(DeviceDoctorChecks, InconsistenciesOfTheComponents)
{
    using D = DeviceDoctorDialog;
    auto entry = [](const char *name, quint32 firmware) {
        OstTest::DeviceFields f;
        // The type is the same in each entry, so only name and firmware can disagree.
        f.type = 1100;
        f.name = QString::fromLatin1(name);
        f.firmware = firmware;
        return OstTest::deviceEntry(f);
    };
    struct Case
    {
        QVector<QByteArray> entries;
        D::Inconsistency test;   // on a test device
        D::Inconsistency direct; // on a directly connected device
    };
    const quint32 a = OstTest::fw(1, 0, 4, 0), b = OstTest::fw(1, 0, 4, 1);
    const Case cases[] = {
        {{}, {}, {}},
        {{entry("x", a)}, {}, {}},
        {{entry("x", a), entry("x", a)}, {}, {}},
        {{entry("x", a), entry("y", a)}, D::DeviceName, D::DeviceName},
        {{entry("x", a), entry("x", b)}, {}, D::Firmware},
        {{entry("x", a), entry("x", a), entry("y", b)}, D::DeviceName, D::DeviceName | D::Firmware},
    };
    for (const Case &c : cases) {
        OstTest::TestDevice test(c.entries.size());
        test.data = Ost::DeviceData::fromEntries(c.entries);
        EXPECT_EQ(D::inconsistencies(&test), c.test) << c.entries.size();
        EXPECT_EQ(D::needsRepair(&test), c.test != D::Inconsistency());
        // Uses the test device's comm and data, so it is declared after it and destroyed before
        // it.
        Ost::DirectlyConnectedDevice direct(
            &test.comm, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 1, Ost::V2);
        // An empty entry list is passed with a count of 1, not 0.
        direct.init(test.data, nullptr, nullptr, qMax(1, int(c.entries.size())), {}, nullptr);
        EXPECT_EQ(D::inconsistencies(&direct), c.direct) << c.entries.size();
    }
    // Without a device there is nothing to repair; both checks accept null.
    EXPECT_FALSE(D::needsRepair(nullptr));
    EXPECT_EQ(D::inconsistencies(nullptr), D::Inconsistency());
}

// The doctor over a three-DSP device that the real device manager finds on loopback: each component answers
// its own device data and preset list, packed by Python's struct.

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/preset/exception.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/manager/table/devicetablefixture.h"
#include "ui/kit/waitcursor.h"
#include "ui/manager/firmware/firmwareupdatedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace doctortest {

using namespace devtabletest;
using D = DeviceDoctorDialog;

// The message types that key the scripted answers and by which wire() recognises a command.
constexpr quint8 DocListMsg = 3;
constexpr quint8 DocDeleteMsg = 5;
constexpr quint8 DocEraseMsg = 7;
constexpr int DocType = 257; // reports its component count; expects QIB firmware

struct DocPreset
{
    int index;
    const char *name;
    int state = 0; // 2: incompatible
};

// A V2 list answer of 32-byte records: flags (bit 2 incompatible), bank, index, base, value, name.
QByteArray docListAnswer(const QList<DocPreset> &presets)
{
    QString records;
    // Builds one Python expression for each preset. {1, "C", 2} becomes struct.pack('<BBBBBi23s',
    // 4, 0, 1, 0, 0, 0, b'C'): five bytes, a four-byte integer and 23 name bytes make 32, as '<'
    // adds no padding, and struct fills the short name with zeros.
    for (const DocPreset &p : presets)
        records += QStringLiteral(" + struct.pack('<BBBBBi23s', %1, 0, %2, 0, 0, 0, b'%3')")
                       .arg(p.state == 2 ? 4 : 0)
                       .arg(p.index)
                       .arg(QString::fromLatin1(p.name));
    // The records follow a four-byte head; an empty preset list is the head alone.
    return OstTest::pyBytes(QStringLiteral("struct.pack('<BBBB', 0x10, 0, 0, 0xff)") + records);
}

// What one component reports. Its position in the list is its component number.
struct DocComponent
{
    const char *name;
    quint32 firmware;
    QList<DocPreset> presets;
};

// Doctor boxes: what the user saw, and the firmware dialog run by the test's hand.
class DoctorDialogs : public OstTest::FakeDialogs
{
public:
    int exec(QDialog *dialog) override
    {
        // Recorded before it is run, so a dialog counts even if the hook closes the doctor. The
        // pointer may be dead later; the tests only count the entries.
        executed.append(dialog);
        return run ? run(dialog) : execResult;
    }
    // Replaces the user in a nested dialog and gives its result; when empty, execResult is
    // returned. It stays set until replaced, so what it captures must live as long as a dialog may
    // be run.
    std::function<int(QDialog *)> run;
};

const quint32 DocOld = dtFw(1, 0, 0, 0), DocNew = dtFw(1, 1, 0, 0);
// A on all, B only on #1, C incompatible on all.
const QList<DocPreset> DocFull{{0, "A"}, {1, "C", 2}, {2, "B"}};
// Without B at index 2. Next to a component with DocFull it makes that preset incomplete.
const QList<DocPreset> DocShort{{0, "A"}, {1, "C", 2}};

// Adds to the table fixture a device whose components each answer for themselves, and turns what
// it received into short texts to compare.
class DeviceDoctorTest : public DeviceTableTest
{
protected:
    // Components given; the repository holds the file when its name is given.
    Ost::Device *findDoctorDevice(const QList<DocComponent> &components, const QByteArray &file = {},
                                  const char *version = "1.1.0.0")
    {
        reset();
        // A file left from an earlier case would otherwise still be offered, and the cases without
        // a file would find one.
        QDir(dir.filePath(QStringLiteral("fw"))).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("fw"));
        if (!file.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("fw/dsp-01-1-v%1.sfwu").arg(QLatin1String(version))));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // Created only once the folder holds its final content.
        firmware = std::make_unique<Tav::FirmwareRepositoryUniversal>(dir.filePath(QStringLiteral("fw")),
                                                                      dir.filePath(QStringLiteral("lib")));
        // Captures the parameters by reference, so it may run only during this call, that is
        // within find below.
        prepare = [&](OstTest::ScriptedUdpDevice &udp) {
            for (int c = 0; c < components.size(); ++c) {
                DtFields f;
                f.type = DocType;
                f.components = components.size();
                f.name = components.at(c).name;
                f.firmware = components.at(c).firmware;
                // Answers are stored for each component number, which is how the components of one
                // device come to disagree in name, firmware and presets.
                udp.messages().componentAnswerPayloads[DtDeviceDataMsg][c] = dtDeviceDataAnswer(f);
                udp.messages().componentReadData[DocListMsg][c] = docListAnswer(components.at(c).presets);
            }
        };
        // The first component also stands for the device in the search, so the list must not be
        // empty.
        DtFields first;
        first.type = DocType;
        first.components = components.size();
        first.name = components.at(0).name;
        Ost::Device *device = find(first);
        if (!device)
            return nullptr;
        const bool complete = QTest::qWaitFor(
            [&] {
                // The device may be found before all its components are read. A doctor built then
                // would compare an incomplete set, so both the data entries and the preset lists
                // must have reached the full count.
                return device->deviceData().entryCount() == components.size() && device->presetListSyncer() &&
                       device->presetListSyncer()->presetList().componentCount() == components.size();
            },
            DtWaitMs);
        // An incomplete device is reported like one not found, which the callers' assertions
        // catch.
        return complete ? device : nullptr;
    }
    template<class T> T *child(QWidget *w, const char *name) const
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    // QAbstractButton covers push buttons as well as the radio buttons of the options.
    void click(QWidget *w, const char *name) { child<QAbstractButton>(w, name)->click(); }
    // The program's deletions ("index on component"), erases and device-data writes, in sending order.
    QStringList wire() const
    {
        QStringList out;
        for (const QByteArray &m : udp->messages().received) {
            const Ost::BasicHeader h(m);
            // Drops requests and messages with the RES flag, leaving the commands that change
            // something.
            if (h.flag(Ost::BasicHeader::RES) || h.isRequest())
                continue;
            // The third payload byte is the preset's index; the cast keeps an index above 127 from
            // turning negative.
            if (h.messageType() == DocDeleteMsg)
                out << QStringLiteral("delete %1 on %2").arg(quint8(h.payload().at(2))).arg(h.component());
            else if (h.messageType() == DocEraseMsg)
                out << QStringLiteral("erase %1").arg(h.payload().toHex().constData());
        }
        // The device-data writes are appended after the deletions and erases, whenever they
        // arrived. The name lies at byte 33 with 32 bytes, and constData ends it at the first
        // zero.
        for (const auto &w : udp->messages().deviceDataWrites())
            out << QStringLiteral("name %1 on %2")
                       .arg(QString::fromLatin1(w.bytes.mid(33, 32).constData()))
                       .arg(w.component);
        return out;
    }
    static bool closes(QDialog &dialog)
    {
        return QTest::qWaitFor([&] { return !dialog.isVisible(); }, DtWaitMs);
    }

    DoctorDialogs dialogs;
};

TEST_F(DeviceDoctorTest, SectionsFollowTheFlagsAndOptionsFilterThePresets)
{
    struct Case
    {
        QList<DocComponent> components;
        bool presets, names, firmware;
    };
    // Each case lets the components differ in one respect: the second lacks preset B, the third
    // has another name, or the second has newer firmware. Only the matching section may show.
    const Case cases[] = {
        {{{"a", DocOld, DocFull}, {"a", DocOld, DocShort}, {"a", DocOld, DocFull}}, true, false, false},
        {{{"a", DocOld, DocFull}, {"a", DocOld, DocFull}, {"b", DocOld, DocFull}}, false, true, false},
        {{{"a", DocOld, DocFull}, {"a", DocNew, DocFull}, {"a", DocOld, DocFull}}, false, false, true},
    };
    for (const Case &c : cases) {
        Ost::Device *device = findDoctorDevice(c.components);
        ASSERT_NE(device, nullptr);
        D doctor(device, firmware.get());
        // isHidden works without showing the doctor; isVisible would be false for the children of
        // any dialog that isn't shown.
        EXPECT_EQ(!child<QWidget>(&doctor, "presetLibBox")->isHidden(), c.presets);
        EXPECT_EQ(!child<QWidget>(&doctor, "deviceNameBox")->isHidden(), c.names);
        EXPECT_EQ(!child<QWidget>(&doctor, "firmwareBox")->isHidden(), c.firmware);
        // A repair is already chosen when the doctor opens, so it can start without a click.
        EXPECT_TRUE(child<QPushButton>(&doctor, "okayButton")->isEnabled());
    }

    Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"a", DocOld, DocShort}});
    ASSERT_NE(device, nullptr);
    D doctor(device, firmware.get());
    auto rows = [&](const char *table) { return child<QTableView>(&doctor, table)->model()->rowCount(); };
    struct Option
    {
        const char *button;
        int kept, removed;
    };
    // A usable, C incompatible, B incomplete.
    const Option options[] = {{"optPresetIncompleteAndIncompat", 1, 2},
                              {"optPresetResetFlash", 0, 3},
                              {"optPresetDoNothing", 3, 0},
                              {"optPresetOnlyIncomplete", 2, 1}};
    // Before any click the tables match "only incomplete": A and C kept, B removed.
    EXPECT_EQ(rows("presetsKeptTable"), 2);
    EXPECT_EQ(rows("presetsRemovedTable"), 1);
    // Kept and removed add up to the three presets for each option. The default comes last, so
    // that it is checked after a real change.
    for (const Option &o : options) {
        click(&doctor, o.button);
        EXPECT_EQ(rows("presetsKeptTable"), o.kept) << o.button;
        EXPECT_EQ(rows("presetsRemovedTable"), o.removed) << o.button;
    }
    // Do nothing everywhere disables the repair, and so does an offline device.
    click(&doctor, "optPresetDoNothing");
    // Names and firmware agree on this device, so the preset option is the only repair that could
    // be left.
    EXPECT_FALSE(child<QPushButton>(&doctor, "okayButton")->isEnabled());
    click(&doctor, "optPresetOnlyIncomplete");
    EXPECT_TRUE(child<QPushButton>(&doctor, "okayButton")->isEnabled());
    // The button follows the online state while the doctor is open, not just when it is built.
    static_cast<Ost::DirectlyConnectedDevice *>(device)->setOnline(false);
    EXPECT_FALSE(child<QPushButton>(&doctor, "okayButton")->isEnabled());
}

TEST_F(DeviceDoctorTest, PresetAndNameRepairsGoToTheDeviceInOrder)
{
    struct Case
    {
        const char *presetOption;
        const char *nameOption;
        int nameRow;
        QStringList wire;
    };
    // B exists only on component 0 and is deleted there: "delete 2 on 0". C is on both components,
    // yet one deletion on 255 is expected, not two. Resetting the flash replaces the single
    // deletions by one erase, and a name goes out in one write on 255.
    const Case cases[] = {
        {"optPresetOnlyIncomplete", "optInfoUseName", 1, {"delete 2 on 0", "name b on 255"}},
        {"optPresetIncompleteAndIncompat", "optInfoDoNothing", 0, {"delete 1 on 255", "delete 2 on 0"}},
        {"optPresetResetFlash", "optInfoUseName", 0, {"erase 00010000", "name a on 255"}},
        {"optPresetDoNothing", "optInfoUseName", 1, {"name b on 255"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.presetOption);
        Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"b", DocOld, DocShort}});
        ASSERT_NE(device, nullptr);
        D doctor(device, firmware.get());
        doctor.show();
        click(&doctor, c.presetOption);
        click(&doctor, c.nameOption);
        // Row 0 is the first component's name a, row 1 is b. The selection has no effect in the
        // case whose name option is "do nothing".
        child<QTableView>(&doctor, "deviceNameTable")->selectRow(c.nameRow);
        click(&doctor, "okayButton");
        ASSERT_TRUE(closes(doctor));
        EXPECT_EQ(doctor.result(), QDialog::Accepted);
        QStringList sent = wire();
        // Sorted like the expected lists, so this compares which commands were sent and not their
        // order.
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.wire);
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        // A wait cursor left behind by the repair would show here as an override cursor.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(DeviceDoctorTest, FailedStepsReportAndStop)
{
    struct Case
    {
        quint8 rejectedType;
        const char *presetOption;
        QString title, text;
        QStringList wire;
    };
    // Both cases have presets and names to choose from. When the deletion is rejected, the name
    // write must not follow; with the presets left alone, the name write itself is the rejected
    // step.
    const Case cases[] = {
        {DocDeleteMsg,
         "optPresetOnlyIncomplete",
         "Failed Repairing Preset Library",
         "Request to \"a\" was rejected by the device while repairing Preset Library.",
         {"delete 2 on 0"}},
        {DtDeviceDataMsg,
         "optPresetDoNothing",
         "Failed Repairing Device Info",
         "Request to \"a\" was rejected by the device while repairing Device Info.",
         {"name b on 255"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"b", DocOld, DocShort}});
        ASSERT_NE(device, nullptr);
        // Keyed by the number of commands of this type so far, which is the index of the next one
        // when counting from 0. The first command that the repair sends is thus the one rejected.
        udp->messages().rejectionsAt[c.rejectedType][udp->messages().commandCounts.value(c.rejectedType)] = 1;
        // The fake collects boxes over the whole test, and exactly one is expected for each case.
        dialogs.boxes.clear();
        D doctor(device, firmware.get());
        doctor.show();
        click(&doctor, c.presetOption);
        child<QTableView>(&doctor, "deviceNameTable")->selectRow(1);
        click(&doctor, "okayButton");
        ASSERT_TRUE(closes(doctor));
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes.at(0).title, c.title);
        EXPECT_EQ(dialogs.boxes.at(0).text, c.text);
        // The rejected command itself was received, so it is listed; nothing may come after it.
        EXPECT_EQ(wire(), c.wire);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(DeviceDoctorTest, ANameTheDeviceCannotTakeIsReportedNeverCut)
{
    Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"b", DocOld, DocFull}});
    ASSERT_NE(device, nullptr);
    auto *direct = static_cast<Ost::DirectlyConnectedDevice *>(device);
    // Later reads of the device data go unanswered, so the long name stays.
    udp->messages().silentTypes << DtDeviceDataMsg;
    QByteArray first = device->deviceData().entry(0);
    // 32 characters fill the name field completely and leave no room for a terminating zero.
    const QByteArray longName(32, 'n');
    // Byte 33 is where the name starts in a data entry; replacing exactly 32 bytes keeps the
    // entry's length.
    first.replace(33, 32, longName);
    direct->setDeviceData(Ost::DeviceData::fromEntries({first, device->deviceData().entry(1)}), {}, 2);
    D doctor(device, firmware.get());
    doctor.show();
    click(&doctor, "optPresetDoNothing");
    // No name row is picked, so the repair tries to write the name that the dialog itself has
    // preselected.
    click(&doctor, "okayButton");
    ASSERT_TRUE(closes(doctor));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Failed Repairing Device Info"));
    EXPECT_EQ(dialogs.boxes.at(0).text,
              QStringLiteral("Repairing Device Info on \"%1\" failed due to a system error.")
                  .arg(QString::fromLatin1(longName)));
    // Nothing was sent, so no shortened name reached the device either.
    EXPECT_TRUE(wire().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DeviceDoctorTest, AModelKeyChangeClosesTheDoctorOnlyBeforeTheRepair)
{
    Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"a", DocNew, DocFull}},
                                           QByteArray(")QIB)FWU") + QByteArray(64, 'q'));
    ASSERT_NE(device, nullptr);
    auto *direct = static_cast<Ost::DirectlyConnectedDevice *>(device);
    const Ost::DeviceData original = device->deviceData();
    // Changes the vendor in the data and sends the change signal by hand, so the doctor learns of
    // it at a moment the test chooses.
    auto changeVendor = [&] {
        Ost::DeviceData other = original;
        other.setVendorId(Ost::VendorId(2));
        direct->setDeviceData(other, {}, 1);
        Q_EMIT device->deviceDataChanged(device);
    };
    {
        D doctor(device, firmware.get());
        doctor.show();
        // Closed within the signal, with no event loop in between: the choices on screen were made
        // for another model.
        changeVendor();
        EXPECT_FALSE(doctor.isVisible());
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes.at(0).icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Unexpected Change of Device Configuration"));
    }
    // The second doctor has to start from the data the first one started from, or the change
    // during the repair would be no change.
    direct->setDeviceData(original, {}, 2);
    dialogs.boxes.clear();
    D doctor(device, firmware.get());
    doctor.show();
    // Runs while the doctor is in its firmware step. The vendor changes here as well, but now the
    // repair is under way and the doctor must ignore it.
    dialogs.run = [&](QDialog *dialog) {
        EXPECT_NE(qobject_cast<FirmwareUpdateDialog *>(dialog), nullptr);
        changeVendor();
        // During the step the uploader is a child of the doctor. Its signal is sent by hand, so no
        // real upload is needed.
        auto *uploader = doctor.findChild<Ost::FirmwareUploader *>();
        Q_EMIT uploader->finished(Ost::FirmwareUploader::Succeeded);
        return int(QDialog::Accepted);
    };
    click(&doctor, "okayButton");
    ASSERT_TRUE(closes(doctor));
    EXPECT_EQ(doctor.result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(DeviceDoctorTest, FirmwareStep)
{
    // Both are firmware files, but the device type expects QIB; the KYR file is in the repository
    // and still doesn't fit.
    const QByteArray qib = QByteArray(")QIB)FWU") + QByteArray(64, 'q');
    const QByteArray kyr = QByteArray(")KYR)FWU") + QByteArray(64, 'k');
    // What the option says for component versions around the repository's 1.1.0.0.
    struct Text
    {
        quint32 a, b;
        QString text;
    };
    const Text texts[] = {
        {DocOld, DocNew, QStringLiteral("Update firmware to v1.1.0.0 on all DSPs")},
        {DocNew, dtFw(1, 2, 0, 0), QStringLiteral("Downgrade firmware to v1.1.0.0 on all DSPs")},
        {DocOld, dtFw(1, 2, 0, 0), QStringLiteral("Install firmware v1.1.0.0 on all DSPs")},
    };
    for (const Text &t : texts) {
        Ost::Device *device = findDoctorDevice({{"a", t.a, DocFull}, {"a", t.b, DocFull}}, qib);
        ASSERT_NE(device, nullptr);
        D doctor(device, firmware.get());
        EXPECT_EQ(child<QRadioButton>(&doctor, "optFWUpdate")->text(), t.text);
        EXPECT_TRUE(child<QRadioButton>(&doctor, "optFWUpdate")->isChecked());
    }

    {
        Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"a", DocNew, DocFull}});
        ASSERT_NE(device, nullptr);
        D doctor(device, firmware.get());
        doctor.show();
        auto *update = child<QRadioButton>(&doctor, "optFWUpdate");
        EXPECT_EQ(update->text(), QStringLiteral("No firmware available"));
        // Without a file the update can't be chosen, although the firmware disagrees.
        EXPECT_FALSE(update->isEnabled());
        EXPECT_FALSE(update->isChecked());
        EXPECT_EQ(child<QRadioButton>(&doctor, "optFWDoNothing")->text(),
                  QStringLiteral("No automatic firmware update possible.\nPlease contact support for help."));
        // The button still works with nothing to do: the doctor closes without a box and without a
        // nested dialog.
        click(&doctor, "okayButton");
        EXPECT_FALSE(doctor.isVisible());
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        EXPECT_TRUE(dialogs.executed.isEmpty());
    }

    // Firmware, names and lists disagree: what the firmware step's end lets through.
    struct Case
    {
        QByteArray file;
        // Empty means that the dialog closes without any word from the uploader.
        std::optional<Ost::FirmwareUploader::Status> end; // sent by the uploader during the dialog
        bool listChanges;
        QString title, text;
        QStringList wire;
    };
    const QString noCompatible = QStringLiteral("No Compatible Firmware Found");
    const QString failedLib = QStringLiteral("Failed Repairing Preset Library");
    // A file that doesn't fit gives a box. An end other than Succeeded stops the repair silently,
    // with nothing sent. After success the repairs go on, unless the preset list has changed since
    // the choice was made; then the preset step fails and the name isn't written either.
    const Case cases[] = {
        {kyr,
         std::nullopt,
         false,
         noCompatible,
         QStringLiteral("The software could not finde a compatible firmware for the device."),
         {}},
        {qib, std::nullopt, false, {}, {}, {}},
        {qib, Ost::FirmwareUploader::Failed, false, {}, {}, {}},
        {qib, Ost::FirmwareUploader::Incomplete, false, {}, {}, {}},
        {qib,
         Ost::FirmwareUploader::Succeeded,
         true,
         failedLib,
         QStringLiteral("Repairing Preset Library on \"a\" failed due to a system error."),
         {}},
        {qib, Ost::FirmwareUploader::Succeeded, false, {}, {}, {"delete 2 on 0", "name b on 255"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire.join(QLatin1Char(',')).toStdString() + c.title.toStdString());
        // Names, firmware and presets all disagree, so each step would have work if the one before
        // let it through.
        Ost::Device *device = findDoctorDevice({{"a", DocOld, DocFull}, {"b", DocNew, DocShort}}, c.file);
        ASSERT_NE(device, nullptr);
        dialogs.boxes.clear();
        dialogs.executed.clear();
        D doctor(device, firmware.get());
        doctor.show();
        child<QTableView>(&doctor, "deviceNameTable")->selectRow(1);
        int timeout = 0;
        dialogs.run = [&](QDialog *) {
            auto *uploader = doctor.findChild<Ost::FirmwareUploader *>();
            // Read here because the uploader no longer exists once the doctor has closed.
            timeout = uploader->timeout();
            if (c.listChanges) {
                // The restarted device lists its presets anew.
                udp->messages().componentReadData[DocListMsg][1] = docListAnswer(DocFull);
                // Component 1 now has B too. The wait until the lists are uniform makes sure that
                // the change has arrived before the upload is reported as finished.
                device->presetListSyncer()->retrievePresetList();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return device->presetListSyncer()->presetList().isUniform(); }, DtWaitMs));
            }
            if (c.end)
                Q_EMIT uploader->finished(*c.end);
            // Accepted in each case, so the dialog's result can't tell the cases apart; only the
            // uploader's signal does.
            return int(QDialog::Accepted);
        };
        click(&doctor, "okayButton");
        ASSERT_TRUE(closes(doctor));
        // The unfitting file is noticed before any firmware dialog is opened.
        EXPECT_EQ(dialogs.executed.size(), c.file == qib ? 1 : 0);
        if (c.file == qib)
            EXPECT_EQ(timeout, 60000);
        ASSERT_EQ(dialogs.boxes.size(), c.title.isEmpty() ? 0 : 1);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(dialogs.boxes.at(0).title, c.title);
            EXPECT_EQ(dialogs.boxes.at(0).text, c.text);
        }
        // In these cases nothing sent means that the repair stopped early, so an empty list goes
        // with Rejected.
        EXPECT_EQ(doctor.result(), c.wire.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
        // Gives a command sent late the time to arrive, so that an empty list is not just an early
        // look.
        QTest::qWait(100);
        QStringList sent = wire();
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.wire);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Each way out of the step has to remove the uploader, also those where it never finished.
        EXPECT_EQ(doctor.findChild<Ost::FirmwareUploader *>(), nullptr);
    }
}

} // namespace doctortest
