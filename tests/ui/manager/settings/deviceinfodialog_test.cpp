// The device and network settings dialog over the scripted UDP device: what it shows, the network checks
// against python's ipaddress, and the writes "Upload Changes" makes, in order and each after the previous
// one.

#include "ui/manager/settings/deviceinfodialog.h"

#include "core/device/protocol/deviceerrorcode.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/pybytes.h"
#include "tests/ui/manager/upload/uploadbench.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

// Type 273: bits 0-6 name components, bit 2 (Dante) cannot be changed.
constexpr int Type = 273;
// Bits 0, 1 and 2 are set, which the dialog lists as "Analog + AES + Dante". The expected flag
// values derive from it: clearing bit 1 gives 0x05, setting bit 6 gives 0x47.
constexpr quint32 Features = 0x07;

// The network part of a device entry. The defaults form a valid static setup with the gateway
// inside the subnet, so a test names just the values it cares about.
struct Network
{
    const char *ip = "192.168.1.20";
    const char *gateway = "192.168.1.1";
    int prefix = 24;
    // Bit 0 locks the type id: the dialog then shows it read-only and hides the upload button.
    quint16 lockFlags = 0;
};

// Runs a python script that leaves its answer, bytes, in "out".
QByteArray pyScript(const QString &script)
{
    // The script travels as base64, so its quotes and line breaks need no escaping inside the
    // one-line expression. exec runs it with the dict g as its globals, and index 1 of the tuple
    // picks g['out'], since exec itself returns None.
    return OstTest::pyBytes(
        QStringLiteral(
            "(lambda g: (exec(__import__('base64').b64decode('%1').decode(), g), g['out'])[1])({})")
            .arg(QString::fromLatin1(script.toUtf8().toBase64())));
}

// Returns a copy of the entry with the network values put in; the entry passed in stays as it was.
QByteArray entryWith(const QByteArray &entry, const Network &net)
{
    Ost::DeviceData data = Ost::DeviceData::fromEntries({entry});
    data.setIpAddress(QHostAddress(QString::fromLatin1(net.ip)));
    data.setGateway(QHostAddress(QString::fromLatin1(net.gateway)));
    data.setNetmaskBits(net.prefix);
    // Taken after the setters, so it carries their changes. The lock flags are then patched
    // straight into the bytes, little-endian at offset 12.
    QByteArray e = data.entry(0);
    qToLittleEndian<quint16>(net.lockFlags, e.data() + 12);
    return e;
}

// A model-info record with a numeric vendor serial.
Ost::DdeList numberedModel(quint16 serial)
{
    // The full record is 50 bytes: id, length, 24 bytes of name, model id at 26, flags at 28 and
    // the numeric serial at 30. The expected bytes in the write tests are packed to the same
    // layout.
    Ost::ModelInfoRecord r;
    r.setModelName(QStringLiteral("Column 8"));
    r.setModelId(0x0101);
    r.setFlags(1);
    r.setNumericVendorSerial(serial);
    return Ost::DdeList{r.toByteArray()};
}

// Drives one dialog at a time against the scripted device. A test calls start(), then open(),
// edits the widgets by object name, clicks, and compares writes() with bytes packed by Python.
class DeviceSettings : public OstTest::UploadBench
{
protected:
    void start(const Network &net = {}, quint32 features = Features,
               const Ost::DdeList &blocks = numberedModel(1234), int type = Type, quint8 vendor = 29,
               quint32 firmware = Firmware)
    {
        // The dialog is a child of the parent that a new device replaces.
        dialog.reset();
        // The serial 0x0BEE is 3054 in decimal, which is how the dialog shows it. The name
        // "Column" also appears in the expected failure texts.
        startDevice(entryWith(OstTest::deviceEntry(type, vendor, features, 0x0BEE, firmware, "Column"), net),
                    blocks, {});
    }
    void TearDown() override
    {
        // The dialog goes before the base class takes the bench down, so that its parent cannot
        // delete it while the unique_ptr still owns it.
        dialog.reset();
        UploadBench::TearDown();
    }
    // Replaces the current dialog with a new one, so widget pointers fetched from the old one
    // dangle and have to be looked up again.
    DeviceInfoDialog &open(Ost::Device *on = nullptr)
    {
        dialog.reset(new DeviceInfoDialog(on ? on : device.get(), nullptr, nullptr, parent.get()));
        dialog->show();
        return *dialog;
    }
    template<typename T> T *child(const QString &name) const
    {
        // A missing widget is reported by name, but the test runs on and the caller gets the null
        // pointer.
        T *w = dialog->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(QString::fromLatin1(name)); }
    QCheckBox *flag(int i) const { return child<QCheckBox>(QStringLiteral("flag%1Box").arg(i)); }
    QPushButton *upload() const
    {
        return child<QDialogButtonBox>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }
    // The validation text, or an empty string while the label is hidden. isVisibleTo asks about
    // the label relative to the dialog, so the answer does not depend on the dialog itself being
    // on screen.
    QString validation() const
    {
        auto *label = child<QLabel>(QStringLiteral("validationErrorLabel"));
        return label->isVisibleTo(dialog.get()) ? label->text() : QString();
    }
    void setStatic(const char *ip, const char *netmask, const char *gateway)
    {
        // A checked ipBox means DHCP, which disables the address fields. setChecked, unlike click,
        // leaves a box that is already clear as it is.
        child<QCheckBox>(QStringLiteral("ipBox"))->setChecked(false);
        edit("ipEdit")->setText(QString::fromLatin1(ip));
        edit("netmaskEdit")->setText(QString::fromLatin1(netmask));
        edit("gatewayEdit")->setText(QString::fromLatin1(gateway));
    }
    // Clicks "Upload Changes" and waits until the dialog has gone or the device fell quiet.
    void clickUpload()
    {
        upload()->click();
        // A validation text comes at once, with the buttons still enabled.
        if (child<QDialogButtonBox>(QStringLiteral("buttonBox"))->isEnabled() && dialog->isVisible())
            return;
        // The result is dropped on purpose: a dialog that stays open is not a failure here, so a
        // test that cares checks isVisible() itself.
        OstTest::waitUntil([this] { return !dialog->isVisible(); });
        settle();
    }
    // The data of the device-data writes the device got, in hex: "0212…" vendor extension, "0432…" model
    // info, 68-byte entries the device data.
    QStringList writes() const
    {
        // Kept in order of arrival and with repeats, so a test with a silent device removes
        // duplicates first. Clearing messages().received starts a new list.
        QStringList out;
        for (const OstTest::ScriptedDevice::DeviceDataWrite &w : udp->messages().deviceDataWrites())
            out << QString::fromLatin1(w.bytes.toHex());
        return out;
    }
    static QString hex(const QString &python)
    {
        // The expected bytes come from Python's struct and not from the C++ encoders, so an
        // encoding error cannot appear on both sides and cancel out.
        return QString::fromLatin1(OstTest::pyBytes(python).toHex());
    }
    // The device's entry as a write carries it, with python's changes to the bytes.
    QString entryHex(const QString &pythonEdits) const
    {
        // A lambda cannot hold assignments, so edits are comma-separated __setitem__ calls. They
        // become the leading items of a tuple whose last item, the changed entry, is returned.
        // Unedited bytes come from the device's data at the time of the call.
        return hex(QStringLiteral("(lambda e: (%1, bytes(e))[-1])(bytearray.fromhex('%2'))")
                       .arg(pythonEdits, QString::fromLatin1(device->deviceData().entry(0).toHex())));
    }

    // Owned here and also a child of the bench's parent widget, so it has to be reset before that
    // parent is destroyed or replaced.
    std::unique_ptr<DeviceInfoDialog> dialog;
};

// Python's verdicts: a netmask's prefix (-1 for none), and per address, netmask and gateway "bad" (no netmask
// or /32), "in" (the gateway lies in the subnet) or the subnet's first host.
const char *const NetworkOracle = R"(
import ipaddress, json, sys
def prefix(m):
    parts = m.split('.')
    if len(parts) != 4 or not all(p.isdigit() and int(p) < 256 for p in parts):
        return -1
    bits = int(ipaddress.IPv4Address(m))
    n = bin(bits).count('1')
    return n if bits == ((1 << 32) - (1 << (32 - n))) else -1
def verdict(ip, m, g):
    p = prefix(m)
    if p < 0 or p == 32:
        return 'bad'
    net = ipaddress.IPv4Network(ip + '/' + str(p), strict=False)
    return 'in' if ipaddress.IPv4Address(g) in net else str(net.network_address + 1)
cases = json.loads(CASES)
out = json.dumps([prefix(c) if isinstance(c, str) else verdict(*c) for c in cases]).encode()
)";

// Takes a mix of netmask strings, answered with a prefix number, and [ip, netmask, gateway] rows,
// answered with a verdict string. Answers keep the order of the cases.
QJsonArray networkOracle(const QJsonArray &cases)
{
    // The cases are encoded twice. The inner JSON text is wrapped in a one-element array and
    // encoded again, then the outer brackets are cut off. What remains is a quoted, escaped string
    // that Python reads as a literal and json.loads turns back into the list.
    const QString script =
        QStringLiteral("CASES = %1\n%2")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(QJsonDocument(cases).toJson())})
                                       .toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1),
                 QString::fromLatin1(NetworkOracle));
    return QJsonDocument::fromJson(pyScript(script)).array();
}

TEST_F(DeviceSettings, PrefixLengthsAgainstPython)
{
    const QStringList masks = {
        "255.0.0.0", "255.255.255.0", "255.255.255.252", "255.255.255.254", "255.255.255.255",
        "0.0.0.0",   "128.0.0.0",     "255.0.255.0",     "255.255.255.253", "0.255.255.255",
        "",          "...",           "255.255.256.0",   "255.255.240.0",   "255.255.254.128"};
    const QJsonArray expected = networkOracle(QJsonArray::fromStringList(masks));
    // Stops here on a failed script, whose empty answer would otherwise be indexed below.
    ASSERT_EQ(expected.size(), masks.size());
    // Python's prefix of a bit pattern, beside its own netmask parser: both agree where it accepts one.
    EXPECT_EQ(expected.at(1).toInt(), 24);
    EXPECT_EQ(expected.at(7).toInt(), -1);
    for (int i = 0; i < masks.size(); ++i)
        EXPECT_EQ(DeviceInfoDialog::prefixLength(masks.at(i)), expected.at(i).toInt())
            << masks.at(i).toStdString();
    // Just contiguous masks go to ipaddress's own parser, as it raises an error for masks it
    // refuses.
    const QString check =
        QStringLiteral("import ipaddress\nout = ','.join(str(ipaddress.IPv4Network('0.0.0.0/' + m)"
                       ".prefixlen) for m in %1).encode()\n");
    EXPECT_EQ(
        QString::fromLatin1(pyScript(check.arg(QStringLiteral("['255.0.0.0','255.255.255.252','255.255.255."
                                                              "254','255.255.255.255','255.255.240.0']")))),
        QStringLiteral("8,30,31,32,20"));
}

TEST_F(DeviceSettings, GatewaysAndNetmasksAgainstPython)
{
    const struct
    {
        const char *ip;
        const char *netmask;
        const char *gateway;
    } cases[] = {
        {"10.1.2.3", "255.0.0.0", "10.200.0.1"},
        {"10.1.2.3", "255.0.0.0", "11.0.0.1"},
        {"192.168.1.20", "255.255.255.0", "192.168.1.254"},
        {"192.168.1.20", "255.255.255.0", "10.0.0.1"},
        {"192.168.1.22", "255.255.255.252", "192.168.1.21"},
        {"192.168.1.22", "255.255.255.252", "192.168.1.25"},
        {"192.168.1.20", "255.255.255.254", "192.168.1.21"},
        {"192.168.1.20", "255.255.255.254", "192.168.1.30"},
        {"192.168.1.20", "255.255.255.255", "192.168.1.1"},
        {"192.168.1.20", "255.0.255.0", "192.168.1.1"},
        {"192.168.1.20", "", "192.168.1.1"},
    };
    QJsonArray rows;
    for (const auto &c : cases)
        rows.append(QJsonArray{QString::fromLatin1(c.ip), QString::fromLatin1(c.netmask),
                               QString::fromLatin1(c.gateway)});
    const QJsonArray verdicts = networkOracle(rows);
    ASSERT_EQ(verdicts.size(), int(std::size(cases)));
    // The device starts in a subnet that no case uses, so the first case already changes address,
    // gateway and prefix.
    start({"192.168.7.7", "192.168.7.1", 24});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const QString verdict = verdicts.at(int(i)).toString();
        SCOPED_TRACE(std::string(c.ip) + " " + c.netmask + " " + c.gateway + " " + verdict.toStdString());
        // Drops the previous case's writes, so that writes() below covers this case alone.
        udp->messages().received.clear();
        open();
        setStatic(c.ip, c.netmask, c.gateway);
        clickUpload();
        if (verdict == QLatin1String("bad")) {
            // Compared with the text the field holds, not the one set, because a blank netmask
            // reads "..." there.
            EXPECT_EQ(validation(),
                      QStringLiteral("The netmask %1 is not valid.").arg(edit("netmaskEdit")->text()));
            EXPECT_TRUE(writes().isEmpty());
            EXPECT_TRUE(dialog->isVisible());
            continue;
        }
        if (verdict != QLatin1String("in")) {
            EXPECT_EQ(validation(),
                      QStringLiteral("The chosen gateway %1 was outside of the subnet. Click \"Upload "
                                     "Changes\" again to use our suggestion.")
                          .arg(QString::fromLatin1(c.gateway)));
            // The first click with an outside gateway replaces the field's text with the first
            // host and sends nothing, leaving the user to confirm.
            EXPECT_EQ(edit("gatewayEdit")->text(), verdict);
            EXPECT_TRUE(writes().isEmpty());
            EXPECT_TRUE(upload()->isEnabled());
            // The second click takes the suggestion.
            clickUpload();
        }
        EXPECT_FALSE(dialog->isVisible());
        const QString gateway = verdict == QLatin1String("in") ? QString::fromLatin1(c.gateway) : verdict;
        // A single entry write is expected, as flags and vendor serial are untouched. Gateway sits
        // at offset 14 and address at 18, both little-endian, with the prefix in byte 2. All three
        // are overwritten, so values left by an earlier case do not matter.
        EXPECT_EQ(writes(),
                  QStringList{entryHex(
                      QStringLiteral("e.__setitem__(slice(14, 22), struct.pack('<II', "
                                     "int(__import__('ipaddress').IPv4Address('%1')), "
                                     "int(__import__('ipaddress').IPv4Address('%2')))), "
                                     "e.__setitem__(2, __import__('ipaddress').IPv4Network('0.0.0.0/%3')"
                                     ".prefixlen)")
                          .arg(gateway, QString::fromLatin1(c.ip), QString::fromLatin1(c.netmask)))});
    }
}

TEST_F(DeviceSettings, DhcpSwitchesAndPrefixZero)
{
    const QString ipAt18 = QStringLiteral("e.__setitem__(slice(18, 22), struct.pack('<I', %1))");
    // Stays on DHCP, one flag changed: only the vendor extension record.
    start({"0.0.0.0", "192.168.1.1", 24});
    open();
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("ipBox"))->isChecked());
    EXPECT_FALSE(edit("ipEdit")->isEnabled());
    flag(1)->setChecked(false);
    clickUpload();
    // Id 2, length 18, then the flags as 32 bits, type, device serial and vendor, padded with 7
    // zero bytes. Flags 0x07 without bit 1 are 0x05.
    EXPECT_EQ(writes(),
              QStringList{hex(QStringLiteral("struct.pack('<BBIHHB7x', 2, 18, 0x05, 273, 0x0BEE, 29)"))});

    // From DHCP to a static address.
    udp->messages().received.clear();
    open();
    child<QCheckBox>(QStringLiteral("ipBox"))->click();
    setStatic("192.168.1.20", "255.255.255.0", "192.168.1.1");
    clickUpload();
    EXPECT_EQ(writes(), QStringList{entryHex(ipAt18.arg(QStringLiteral("0xC0A80114")) +
                                             QStringLiteral(", e.__setitem__(2, 24)"))});

    // From a static address to DHCP: the address becomes 0, gateway and prefix stay.
    start({"192.168.1.20", "192.168.1.1", 24});
    open();
    child<QCheckBox>(QStringLiteral("ipBox"))->click();
    EXPECT_FALSE(edit("netmaskEdit")->isEnabled());
    clickUpload();
    // Just the four address bytes change, so the static gateway and prefix are still there when
    // DHCP is switched off again.
    EXPECT_EQ(writes(), QStringList{entryHex(ipAt18.arg(0))});

    // Prefix 0 shows as 24 and is then written as 24; prefixes outside 8-30 show no netmask.
    for (const auto &[prefix, shown] : {std::pair{0, "255.255.255.0"},
                                        {8, "255.0.0.0"},
                                        {30, "255.255.255.252"},
                                        {31, "..."},
                                        {32, "..."},
                                        {7, "..."}}) {
        SCOPED_TRACE(prefix);
        start({"192.168.1.20", "192.168.1.1", prefix});
        open();
        EXPECT_EQ(edit("netmaskEdit")->text(), QString::fromLatin1(shown));
        if (prefix != 0)
            continue;
        // The rename gives the dialog something to upload, and the expected entry then has to
        // carry both the new name and prefix 24. The name fills 32 bytes from offset 33, padded
        // with zeros.
        edit("deviceNameLineEdit")->setText(QStringLiteral("Column B"));
        clickUpload();
        EXPECT_EQ(writes(),
                  QStringList{entryHex(QStringLiteral("e.__setitem__(2, 24), e.__setitem__(slice(33, 65), "
                                                      "b'Column B'.ljust(32, b'\\0'))"))});
    }
}

TEST_F(DeviceSettings, ThreeWritesInOrderEachAfterThePrevious)
{
    // A short model-info record: it goes out whole, with its head set.
    QByteArray shortRecord = numberedModel(1234).first().left(32);
    // The second byte of a record is its length. Cutting at 32 keeps everything up to the numeric
    // serial in bytes 30 and 31, and the write is still expected at the full 50 bytes.
    shortRecord[1] = char(32);
    start({}, Features, Ost::DdeList{shortRecord});
    const QString vendorExtension =
        hex(QStringLiteral("struct.pack('<BBIHHB7x', 2, 18, 0x47, 273, 0x0BEE, 29)"));
    const QString modelInfo =
        hex(QStringLiteral("struct.pack('<BB24sHBBH18x', 4, 50, b'Column 8', 0x0101, 1, 0, 4321)"));
    // Worked out before any write. The new flags are expected twice: in the vendor extension
    // record and at offset 22 of the entry.
    const QString data =
        entryHex(QStringLiteral("e.__setitem__(slice(33, 65), b'Renamed'.ljust(32, b'\\0')), "
                                "e.__setitem__(slice(22, 26), struct.pack('<I', 0x47))"));
    const auto edits = [this] {
        open();
        // Each round has to find 1234 again; only then is 4321 a change and the same three writes
        // are due.
        EXPECT_EQ(child<QSpinBox>(QStringLiteral("serialNoVendorNumBox"))->value(), 1234);
        flag(6)->setChecked(true);
        child<QSpinBox>(QStringLiteral("serialNoVendorNumBox"))->setValue(4321);
        edit("deviceNameLineEdit")->setText(QStringLiteral("Renamed"));
    };
    edits();
    clickUpload();
    EXPECT_EQ(writes(), (QStringList{vendorExtension, modelInfo, data}));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A write without an answer holds the next one; a rejected or timed-out write stops the rest.
    const struct
    {
        // Zero-based position of the write that is refused: 0 is the vendor extension, 1 the model
        // info.
        int rejectedAt; // -1: the device falls silent
        QString text;
    } cases[] = {
        {0, QStringLiteral("Request to set Device Info was rejected by \"Column\".")},
        {1, QStringLiteral("Request to set Device Info was rejected by \"Column\".")},
        {-1, QStringLiteral("Request to set Device Info on \"Column\" timed out.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rejectedAt);
        udp->messages().received.clear();
        // The counts start afresh with each round, so that a rejection position refers to this
        // round's writes.
        udp->messages().commandCounts.clear();
        udp->messages().rejectionsAt.clear();
        udp->messages().silentTypes.clear();
        dialogs.shown.clear();
        if (c.rejectedAt >= 0)
            udp->messages().rejectionsAt[DeviceDataMsg][c.rejectedAt] = Ost::DeviceErrorCode::Busy;
        else
            udp->messages().silentTypes << DeviceDataMsg;
        edits();
        // Clicked directly instead of through clickUpload(), because the disabled buttons have to
        // be seen while the writes are still running.
        upload()->click();
        EXPECT_FALSE(child<QDialogButtonBox>(QStringLiteral("buttonBox"))->isEnabled());
        ASSERT_TRUE(OstTest::waitUntil([this] { return !dialog->isVisible(); }));
        settle();
        // The engine repeats an unanswered write; the next one never starts.
        QStringList distinct = writes();
        distinct.removeDuplicates();
        // Writes up to and including the refused one: position 0 gives one, position 1 gives two.
        // For silence, -1 + 1 is 0 and qMax raises it to 1, as the first write did go out.
        EXPECT_EQ(distinct, (QStringList{vendorExtension, modelInfo}.mid(0, qMax(1, c.rejectedAt + 1))));
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Failed Setting Device Info"));
        EXPECT_EQ(dialogs.shown.first().text, c.text);
        // The text contains the device's name, which may hold markup characters, so it must not be
        // read as rich text.
        EXPECT_EQ(dialogs.shown.first().format, Qt::PlainText);
    }
}

TEST_F(DeviceSettings, ADeviceDeletedDuringTheWritesEndsThemAborted)
{
    start();
    // Without an answer the first write stays pending, which leaves time to delete the device in
    // the middle of the sequence.
    udp->messages().silentTypes << DeviceDataMsg;
    open();
    flag(6)->setChecked(true);
    edit("deviceNameLineEdit")->setText(QStringLiteral("Renamed"));
    upload()->click();
    // Waits for the write to reach the scripted device, so the deletion hits a running request and
    // not one still to be sent.
    ASSERT_TRUE(OstTest::waitUntil([this] { return !writes().isEmpty(); }));
    device.reset();
    ASSERT_TRUE(OstTest::waitUntil([this] { return !dialog->isVisible(); }));
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The name has to outlive the device, and it is the old one, since the rename was not written.
    EXPECT_EQ(dialogs.shown.first().text,
              QStringLiteral("Setting Device Info on Column failed:\nRequest was aborted."));
    // The first write stays the only one.
    QStringList distinct = writes();
    distinct.removeDuplicates();
    // Flag and name changes would have made two different writes, so one distinct write shows that
    // the sequence stopped.
    EXPECT_EQ(distinct.size(), 1);
}

TEST_F(DeviceSettings, TypeIdFlagsAndLock)
{
    start({"192.168.1.20", "192.168.1.1", 24, 0x0001});
    open();
    auto *typeBox = child<QSpinBox>(QStringLiteral("deviceIdBox"));
    EXPECT_TRUE(typeBox->isReadOnly());
    EXPECT_EQ(typeBox->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_FALSE(upload()->isVisible());
    // Type 273 names the components of bits 0 to 6, so boxes 7 and 8 stay hidden.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(flag(i)->isVisibleTo(dialog.get()), i <= 6) << i;
    EXPECT_EQ(child<QLabel>(QStringLiteral("flagLabel6"))->text(), QStringLiteral("Analog 2"));
    // Dante, bit 2, shows its state but cannot be switched for this type.
    EXPECT_FALSE(flag(2)->isEnabled());
    EXPECT_TRUE(flag(0)->isChecked() && flag(1)->isChecked() && flag(2)->isChecked() &&
                !flag(3)->isChecked());

    // Unlocked: a type whose bits name other components relabels the boxes; hidden bits go as 0.
    start();
    open();
    // Fetched again because start() and open() destroyed the dialog the old pointer belonged to.
    typeBox = child<QSpinBox>(QStringLiteral("deviceIdBox"));
    EXPECT_FALSE(typeBox->isReadOnly());
    typeBox->setValue(176);
    EXPECT_TRUE(upload()->isVisible());
    EXPECT_EQ(edit("deviceTypeLineEdit")->text().isEmpty(), false);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(flag(i)->isVisibleTo(dialog.get()), i == 0) << i;
    EXPECT_EQ(child<QLabel>(QStringLiteral("flagLabel0"))->text(), QStringLiteral("Dante"));
    clickUpload();
    // The device had 0x07, but type 176 names just bit 0, so bits 1 and 2 are dropped and 0x01
    // goes out along with the new type.
    EXPECT_EQ(writes(),
              QStringList{hex(QStringLiteral("struct.pack('<BBIHHB7x', 2, 18, 0x01, 176, 0x0BEE, 29)"))});
}

TEST_F(DeviceSettings, WhatTheDialogShows)
{
    start();
    open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Device/Network Settings"));
    EXPECT_EQ(edit("deviceNameLineEdit")->text(), QStringLiteral("Column"));
    EXPECT_EQ(edit("modelLineEdit")->text(), QStringLiteral("Column 8"));
    EXPECT_EQ(edit("serialNoLineEdit")->text(), QStringLiteral("3054"));
    EXPECT_EQ(edit("inputConfigurationLineEdit")->text(), QStringLiteral("Analog + AES + Dante"));
    EXPECT_EQ(edit("ipEdit")->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(edit("gatewayEdit")->text(), QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("networkGroup"))->isVisible());
    EXPECT_FALSE(child<QLabel>(QStringLiteral("validationErrorLabel"))->isVisible());
    // Unchanged, the vendor serial is not sent; nothing to write closes at once.
    edit("deviceNameLineEdit")->setText(QStringLiteral("Column"));
    // Setting the same name again is no change, so the click closes the dialog without a write.
    clickUpload();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(writes().isEmpty());

    // A name the validator refuses keeps the button disabled.
    open();
    edit("deviceNameLineEdit")->setText(QString());
    EXPECT_FALSE(upload()->isEnabled());
    edit("deviceNameLineEdit")->setText(QStringLiteral("B"));
    EXPECT_TRUE(upload()->isEnabled());

    // Type 176: "No Dante" from firmware 0.104.1.0 on when bit 0 is clear.
    for (const auto &[firmware, text] : {std::pair{0x00680100u, "No Dante"}, {0x00680009u, ""}}) {
        start({}, 0, numberedModel(1), 176, 29, firmware);
        open();
        EXPECT_EQ(edit("inputConfigurationLineEdit")->text(), QString::fromLatin1(text))
            << std::hex << firmware;
    }

    // Vendor serials: none hides the row; vendor 4 carries a text.
    start({}, Features, Ost::DdeList{QByteArray()});
    open();
    EXPECT_FALSE(child<QStackedWidget>(QStringLiteral("serialNoVendorStack"))->isVisible());
    Ost::ModelInfoRecord named;
    named.setTextVendorSerial(QStringLiteral("SN-77"));
    start({}, Features, Ost::DdeList{named.toByteArray()}, Type, 4);
    open();
    EXPECT_EQ(child<QStackedWidget>(QStringLiteral("serialNoVendorStack"))->currentWidget()->objectName(),
              QStringLiteral("pageSNString"));
    edit("serialNoVendorStringBox")->setText(QStringLiteral("SN-78"));
    clickUpload();
    // A text serial takes the last 18 bytes, from offset 32, behind the numeric one. The bytes
    // between are zero because the record was given nothing but the serial.
    EXPECT_EQ(writes(), QStringList{hex(QStringLiteral("struct.pack('<BB30x18s', 4, 50, b'SN-78')"))});
}

TEST_F(DeviceSettings, ADeviceWithoutAddressShowsNoNetwork)
{
    // Reports a default ConnectionInfo, which has no address, so the dialog has no network
    // settings to offer.
    class SerialDevice : public OstTest::TestDevice
    {
    public:
        Ost::ConnectionInfo connectionInfo() const override { return Ost::ConnectionInfo(); }
    } serial;
    serial.data =
        Ost::DeviceData::fromEntries({OstTest::deviceEntry(Type, 29, Features, 1, Firmware, "Serial")});
    // start() is not used here, so the test itself makes the parent that open() hands to the
    // dialog.
    parent = std::make_unique<QWidget>();
    open(&serial);
    EXPECT_FALSE(child<QGroupBox>(QStringLiteral("networkGroup"))->isVisible());
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("hwFlagsGroup"))->isVisible());
    // The device is a local that dies at the end of this test, before TearDown() runs, so the
    // dialog using it has to go first.
    dialog.reset();
}

} // namespace
