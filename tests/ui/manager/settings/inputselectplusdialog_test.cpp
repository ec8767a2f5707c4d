// The input-priority dialog over a speaker processor of type 273 on the scripted UDP device: the modes a
// device offers, the setting it reports, the defaults, the Ok rule and the record Ok sends.

#include "ui/manager/settings/inputselectplusdialog.h"

#include "core/device/protocol/deviceerrorcode.h"
#include "core/preset/inputpriority.h"
#include "logic/devices/syncmanagerspeaker.h"
#include "logic/presets/inputselectmodes.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"
#include "tests/ui/manager/upload/uploadbench.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QStackedWidget>

namespace {

// Feature bits of type 273: 0 analog 1, 6 analog 2 and 3, 1 AES, 2 Dante, 4 no analog fall-back from AES.
constexpr quint32 AnalogAesDante = 0x07;
// The three inputs of 0x07 plus bit 6 (0x40), which splits the single "Analog" entry into "Analog
// 1" and "Analog 2".
constexpr quint32 WithAnalog2 = 0x47;
// 0x07 plus bit 4 (0x10). The single inputs stay on offer, but all three chains with AES somewhere
// ahead of analog go; "Dante > Analog" remains.
constexpr quint32 NoAnalogFallback = 0x17;

// One step of a priority chain in the units of the device's record. The first element of a list is
// the input tried first.
struct Prio
{
    // 3 to 5 count as analog here; 7 and 8 show as AES 1 and AES 2, 10 and 11 as Dante 1 and Dante
    // 2.
    int input;
    // The opposite sign of what the dialog shows. A digital input shows -gain, so 6 reads as -6
    // dBFS; an analog input shows 8.15 - gain, so 3 reads as 5.15 dBu.
    double gain;
    // Shown in the threshold box as it stands, without the sign change that the gain gets.
    double threshold;
};

// Holds the preset, manager and dialog on top of the bench's device. A test calls start() once,
// then report() to change what the device says, and open() to build a dialog from that state.
class InputSelect : public OstTest::UploadBench
{
protected:
    // May run again within a test: the old objects are dropped from the dialog inwards before new
    // ones are made. An empty setting stands for a device without a priority record.
    void start(quint32 features, const QList<Prio> &setting = {})
    {
        // The dialog is a child of the parent that a new device replaces.
        dialog.reset();
        // The manager keeps raw pointers to the preset and the device, so it has to go before
        // either of them is replaced below.
        manager.reset();
        // Must come before startDevice(), because blocksOf() reads the preset's description to
        // build the record.
        preset = repository.preset(252);
        startDevice(OstTest::deviceEntry(273, 29, features, 0x0101, Firmware, "Column"), blocksOf(setting),
                    {});
        manager = std::make_unique<Tav::SyncManagerSpeaker>(preset.get(), device.get());
        manager->setPulseTimings(600000, Tav::SyncManagerBase::ConnectionModeTimeoutMs);
    }
    void TearDown() override
    {
        // Dialog first, since it points to the manager and is also a child of the bench's parent
        // widget. If that parent went first it would delete the dialog, and the unique_ptr would
        // then delete it a second time.
        dialog.reset();
        manager.reset();
        UploadBench::TearDown();
    }
    // Builds the data block of the device's one component. Needs a loaded preset unless the
    // setting is empty.
    Ost::DdeList blocksOf(const QList<Prio> &setting) const
    {
        // One empty block, not an empty list: the component exists but has no record, which the
        // dialog shows as an unknown setting.
        if (setting.isEmpty())
            return Ost::DdeList{QByteArray()};
        Ost::InputPriorities entries;
        for (const Prio &p : setting)
            Ost::appendInputPriority(entries, p.input, p.gain, p.threshold, *preset->description(), 0);
        return Ost::DdeList{Ost::inputPriorityRecord(entries)};
    }
    // The device now reports these features and this setting.
    void report(quint32 features, const QList<Prio> &setting = {})
    {
        // Same type, name and firmware as in start(), so just the features and the setting differ.
        // The tests call open() afterwards to get a dialog built from the new data.
        device->setDeviceData(Ost::DeviceData::fromEntries(
                                  {OstTest::deviceEntry(273, 29, features, 0x0101, Firmware, "Column")}),
                              blocksOf(setting), 1);
    }
    InputSelectPlusDialog &open()
    {
        // The new dialog is constructed before the old one is deleted, so for a moment both exist.
        // A reference from an earlier open() is dead after this line.
        dialog.reset(new InputSelectPlusDialog(manager.get(), parent.get()));
        return *dialog;
    }

    // Looks the widget up by object name anywhere below the dialog, so renaming a widget in the
    // dialog breaks these tests at run time and not when compiling.
    template<typename T> T *child(const char *name) const
    {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox *modes() const { return child<QComboBox>("inputSelect"); }
    QComboBox *channel() const { return child<QComboBox>("channelBox"); }
    QDoubleSpinBox *box(const char *name) const { return child<QDoubleSpinBox>(name); }
    QString page() const { return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(); }
    QPushButton *ok() const { return child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok); }
    QStringList entryTexts() const
    {
        QStringList texts;
        for (int i = 0; i < modes()->count(); ++i)
            texts << modes()->itemText(i);
        return texts;
    }
    // The text must match exactly, so "Analog" does not find "Analog 1". The assertion leaves just
    // this helper; the calling test goes on.
    void choose(const QString &text)
    {
        const int i = modes()->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        modes()->setCurrentIndex(i);
    }
    // The input-priority records that the device received.
    QStringList records() const { return only(wire(), QStringLiteral("data8 ")); }

    // Declared in order of dependence. Members are destroyed in reverse, so the dialog goes before
    // the manager and the manager before the preset it points to.
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::SyncManagerSpeaker> manager;
    std::unique_ptr<InputSelectPlusDialog> dialog;
};

TEST_F(InputSelect, ModesOfferedFollowTheDevicesInputs)
{
    start(AnalogAesDante);
    const QString chains = QStringLiteral(
        "Dante > AES|Dante > Analog|AES > Dante|AES > Analog|Dante > AES > Analog|AES > Dante > Analog");
    const struct
    {
        quint32 features;
        // Expected entries in their order, joined with "|". For 0x05 (analog and Dante) a single
        // chain is possible, and for 0x02 (AES alone) there is none.
        QString entries;
    } cases[] = {
        {AnalogAesDante, QStringLiteral("Analog|AES 1|AES 2|Dante 1|Dante 2|") + chains},
        {WithAnalog2, QStringLiteral("Analog 1|Analog 2|AES 1|AES 2|Dante 1|Dante 2|") + chains},
        {NoAnalogFallback,
         QStringLiteral("Analog|AES 1|AES 2|Dante 1|Dante 2|Dante > AES|Dante > Analog|AES > Dante")},
        {0x05, QStringLiteral("Analog|Dante 1|Dante 2|Dante > Analog")},
        {0x02, QStringLiteral("AES 1|AES 2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.features);
        // The same device changes its feature bits between the cases, so each dialog has to read
        // them afresh when it is built.
        report(c.features);
        open();
        EXPECT_EQ(entryTexts(), c.entries.split(QLatin1Char('|')));
        // An entry's data is the mode number. Each one offered must translate to at least one
        // input for the first channel, or Ok would have nothing to send.
        for (int i = 0; i < modes()->count(); ++i)
            EXPECT_EQ(Tav::inputPriorities(modes()->itemData(i).toInt(), 0).isEmpty(), false);
    }
    // The dialog left over from the last case serves here; name, size and title do not depend on
    // the features.
    EXPECT_EQ(dialog->objectName(), QStringLiteral("InputSelectPlusDialog"));
    EXPECT_EQ(dialog->size(), QSize(504, 334));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Input Select for \"Column\""));
}

TEST_F(InputSelect, ShowsTheDevicesSetting)
{
    start(AnalogAesDante);
    const struct
    {
        QList<Prio> setting;
        QString entry; // empty: none selected
        const char *page;
        // Expected index in the channel box. -1 means that no channel is selected, and -2 means
        // that the index is not checked for this case.
        int channel;
        QList<double> sensitivities; // sensBox, or prio1..prio3
        // Compared for chains only; the single-input cases leave it empty.
        QList<double> thresholds;
        bool thirdRow;
    } cases[] = {
        {{{3, 0, -100}}, QStringLiteral("Analog"), "simplePage", -2, {8.15}, {}, false},
        {{{7, 6, -100}}, QStringLiteral("AES 1"), "simplePage", -2, {-6}, {}, false},
        {{{11, -3.5, -90}}, QStringLiteral("Dante 2"), "simplePage", -2, {3.5}, {}, false},
        {{{11, 2, -60}, {8, -4, -70.5}},
         QStringLiteral("Dante > AES"),
         "fallbackPage",
         1,
         {-2, 4},
         {-60, -70.5},
         false},
        {{{10, 0, -50}, {7, 0, -55}},
         QStringLiteral("Dante > AES"),
         "fallbackPage",
         0,
         {0, 0},
         {-50, -55},
         false},
        {{{10, 1, -40}, {7, 2, -45}, {3, 3, -99}},
         QStringLiteral("Dante > AES > Analog"),
         "fallbackPage",
         0,
         {-1, -2, 5.15},
         {-40, -45, -99},
         true},
        // The third channel: the chain shows, no channel is selected.
        {{{14, 0, -50}, {9, 0, -55}},
         QStringLiteral("Dante > AES"),
         "fallbackPage",
         -1,
         {0, 0},
         {-50, -55},
         false},
        {{{7, 0, -50}, {10, 0, -50}, {3, 0, -50}, {4, 0, -50}}, QString(), "unknownPage", -2, {}, {}, false},
        {{}, QString(), "unknownPage", -2, {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry.toStdString() + " " + c.page);
        report(AnalogAesDante, c.setting);
        // Has to exist before open(), as the message about an unsupported setting is logged while
        // the dialog is being built.
        OstTest::LogCapture log;
        open();
        EXPECT_EQ(modes()->currentText(), c.entry);
        EXPECT_EQ(page(), QString::fromLatin1(c.page));
        // The message carries the number of priorities: 4 for the chain that is too long, 0 for
        // the device without a record. A recognised setting must not log it.
        EXPECT_EQ(
            log.count(QStringLiteral("Got unsupported InputSelectPlus with %1 Prios").arg(c.setting.size())),
            c.entry.isEmpty() ? 1 : 0);
        if (c.channel != -2) {
            EXPECT_EQ(channel()->currentIndex(), c.channel);
        }
        if (c.sensitivities.size() == 1) {
            EXPECT_DOUBLE_EQ(box("sensBox")->value(), c.sensitivities.at(0));
            EXPECT_EQ(box("sensBox")->suffix(),
                      c.setting.first().input == 3 ? QStringLiteral(" dBu") : QStringLiteral(" dBFS"));
        }
        // Chains only. Row i + 1 of the page belongs to entry i, so {11, 2, -60} in first place
        // means prio1SensBox at -2 and prio1ThreshBox at -60.
        for (int i = 0; c.sensitivities.size() > 1 && i < c.sensitivities.size(); ++i) {
            // A tolerance is used because 8.15 - 3 need not give the same double as the literal
            // 5.15.
            EXPECT_NEAR(box(QStringLiteral("prio%1SensBox").arg(i + 1).toLatin1())->value(),
                        c.sensitivities.at(i), 1e-9);
            EXPECT_DOUBLE_EQ(box(QStringLiteral("prio%1ThreshBox").arg(i + 1).toLatin1())->value(),
                             c.thresholds.at(i));
        }
        if (QLatin1String(c.page) == QLatin1String("fallbackPage")) {
            // The dialog is not shown in this test, so isVisible() would be false for every child.
            // isVisibleTo() tells whether the row would appear with the dialog.
            EXPECT_EQ(box("prio3SensBox")->isVisibleTo(dialog.get()), c.thirdRow);
        }
        // Ok: a known setting with a channel; the third channel and unknown settings wait for a choice.
        EXPECT_EQ(ok()->isEnabled(), !c.entry.isEmpty() && c.channel != -1);
    }
}

TEST_F(InputSelect, ChoosingAModeSetsItsDefaults)
{
    start(AnalogAesDante, {{3, 0, -100}});
    open();
    // A value that is no default, put in a row the next chain does not use. It shows that choosing
    // a mode resets the hidden row as well.
    box("prio3ThreshBox")->setValue(-33);
    choose(QStringLiteral("Dante > Analog"));
    EXPECT_EQ(page(), QStringLiteral("fallbackPage"));
    EXPECT_EQ(box("prio1SensBox")->value(), 0.0);
    EXPECT_EQ(box("prio1SensBox")->suffix(), QStringLiteral(" dBFS"));
    // Gain 0 on both inputs: 0 dBFS for the digital one and 8.15 - 0 dBu for the analog one. The
    // default thresholds differ too, -140 against -100.
    EXPECT_DOUBLE_EQ(box("prio2SensBox")->value(), 8.15);
    EXPECT_EQ(box("prio2SensBox")->suffix(), QStringLiteral(" dBu"));
    EXPECT_EQ(box("prio1ThreshBox")->value(), -140.0);
    EXPECT_EQ(box("prio2ThreshBox")->value(), -100.0);
    // The unused third row keeps its own marking: never analog so far.
    EXPECT_EQ(box("prio3ThreshBox")->value(), -140.0);
    EXPECT_FALSE(box("prio3SensBox")->isVisibleTo(dialog.get()));
    EXPECT_EQ(channel()->currentIndex(), 0);
    // Input 3 without input 4: the channel stays "1".
    EXPECT_FALSE(channel()->isEnabled());
    // Neither input of this chain is analog, so the missing second analog input no longer fixes
    // the channel.
    choose(QStringLiteral("Dante > AES"));
    EXPECT_TRUE(channel()->isEnabled());
    // The third row was analog in the last chain that used it.
    choose(QStringLiteral("AES > Dante > Analog"));
    choose(QStringLiteral("AES > Dante"));
    EXPECT_EQ(box("prio3ThreshBox")->value(), -100.0);

    // With input 4 present, an analog chain can use the second channel too, so the box is enabled
    // below.
    report(WithAnalog2, {{3, 0, -100}});
    open();
    choose(QStringLiteral("Dante > Analog"));
    EXPECT_TRUE(channel()->isEnabled());
    channel()->setCurrentIndex(1);
    box("prio1SensBox")->setValue(12);
    // The button restores the channel along with the values: index 1 goes back to 0, and 12 to 0.
    child<QPushButton>("defaultButtonFallback")->click();
    EXPECT_EQ(box("prio1SensBox")->value(), 0.0);
    EXPECT_EQ(channel()->currentIndex(), 0);
    choose(QStringLiteral("Analog 2"));
    EXPECT_EQ(child<QLabel>("sensLabel")->text(), QStringLiteral("Analog Sensitivity"));
    box("sensBox")->setValue(20);
    child<QPushButton>("defaultButtonSimple")->click();
    EXPECT_DOUBLE_EQ(box("sensBox")->value(), 8.15);
    // Reset shows the device's setting again.
    child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Reset)->click();
    // The device still reports input 3. It reads "Analog 1" and not "Analog" because a second
    // analog input is there.
    EXPECT_EQ(modes()->currentText(), QStringLiteral("Analog 1"));
}

TEST_F(InputSelect, OkFollowsTheDeviceAndTheSetting)
{
    // Inputs 14 and 9 are the third channel, which the box has no entry for. The chain is
    // recognised, but Ok waits for a channel.
    start(AnalogAesDante, {{14, 0, -50}, {9, 0, -55}});
    open();
    EXPECT_FALSE(ok()->isEnabled());
    channel()->setCurrentIndex(1);
    EXPECT_TRUE(ok()->isEnabled());
    // Ok depends on the connection and on the setting together. Going offline leaves the chosen
    // setting alone, so coming back is enough to enable it again.
    device->setOnline(false);
    EXPECT_FALSE(ok()->isEnabled());
    device->setOnline(true);
    EXPECT_TRUE(ok()->isEnabled());
    // A single input does not need the channel: the third-channel setting sent as such.
    channel()->setCurrentIndex(-1);
    EXPECT_FALSE(ok()->isEnabled());
    choose(QStringLiteral("AES 1"));
    EXPECT_TRUE(ok()->isEnabled());
}

TEST_F(InputSelect, OkSendsTheRecordAndCloses)
{
    struct Sent
    {
        int input;
        double shown; // the sensitivity as shown: dBu for analog inputs, dBFS else
    };
    const struct
    {
        QString mode;
        int channel;
        QList<Sent> entries;
        // All three boxes are filled in each case, while the record may hold the thresholds of the
        // used entries only. The -30 in unused rows would show up if one leaked in.
        QList<double> thresholds; // prio1..prio3
    } cases[] = {
        {QStringLiteral("AES 1"), 0, {{7, -6}}, {-80.5, -30, -30}},
        {QStringLiteral("Analog"), 0, {{3, 8.15}}, {-100, -30, -30}},
        {QStringLiteral("Analog"), 0, {{3, -10}}, {-20, -30, -30}},
        {QStringLiteral("Dante 2"), 1, {{11, 40}}, {-140, -30, -30}},
        {QStringLiteral("Dante > AES"), 1, {{11, 3}, {8, -4}}, {-60, -70, -30}},
        {QStringLiteral("AES > Dante > Analog"), 0, {{7, 1}, {10, 2}, {3, 28}}, {-41, -42, -43}},
    };
    start(AnalogAesDante);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        // Drops the traffic of the cases before, so that records() returns what this Ok sent and
        // nothing else.
        udp->messages().received.clear();
        open().show();
        // The mode comes first, because choosing one puts defaults into the boxes and would
        // overwrite values entered earlier.
        choose(c.mode);
        channel()->setCurrentIndex(c.channel);
        const QStringList sens = c.entries.size() == 1 ? QStringList{QStringLiteral("sensBox")}
                                                       : QStringList{QStringLiteral("prio1SensBox"),
                                                                     QStringLiteral("prio2SensBox"),
                                                                     QStringLiteral("prio3SensBox")};
        QStringList python;
        for (int i = 0; i < c.entries.size(); ++i) {
            box(sens.at(i).toLatin1())->setValue(c.entries.at(i).shown);
            const bool analog = c.entries.at(i).input >= 3 && c.entries.at(i).input <= 5;
            // Turns the shown value back into a gain. Shown -10 on input 3 gives 8.15 + 10 =
            // 18.15, which codes to 1381.5 and is sent as 1382; its threshold of -20 codes to
            // 9800.
            python << QStringLiteral("(%1(%2),%3,%4)")
                          .arg(analog ? QStringLiteral("8.15-") : QStringLiteral("-"))
                          .arg(c.entries.at(i).shown)
                          .arg(c.entries.at(i).input)
                          .arg(c.thresholds.at(i));
        }
        // A single input also takes its threshold from the first row: AES 1 is sent with -80.5,
        // code 9195, although its own page has no such row.
        for (int i = 0; i < 3; ++i)
            box(QStringLiteral("prio%1ThreshBox").arg(i + 1).toLatin1())->setValue(c.thresholds.at(i));
        ok()->click();
        // The buttons are off while the record is on its way, so it cannot be sent twice.
        EXPECT_FALSE(child<QDialogButtonBox>("buttonBox")->isEnabled());
        ASSERT_TRUE(OstTest::waitUntil([&] { return !dialog->isVisible(); }));
        settle();
        // Item codes: value x 10 + offset (gains 1200, thresholds 10000), halves up; entry flags 1 (in use).
        const QByteArray expected = OstTest::pyBytes(
            QStringLiteral(
                "(lambda code: bytes([8,66]) + b''.join(struct.pack('<HHBBH', code(g*10+1200), 1, i, 0, "
                "code(t*10+10000)) for g,i,t in [%1]).ljust(64,b'\\0'))(lambda y: int(y//1) + (1 if "
                "y-y//1 >= 0.5 else 0))")
                .arg(python.join(QLatin1Char(','))));
        // Exactly one record of 66 bytes: two leading bytes, then room for eight entries of 8
        // bytes, with the unused ones zero.
        EXPECT_EQ(records(), QStringList{QStringLiteral("data8 ") + QString::fromLatin1(expected.toHex())});
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
}

TEST_F(InputSelect, ARejectedSwitchIsReported)
{
    // A setting that the dialog knows, so Ok is enabled without choosing anything.
    start(AnalogAesDante, {{7, 0, -100}});
    udp->messages().rejections[DeviceDataMsg] = Ost::DeviceErrorCode::Busy;
    open().show();
    ok()->click();
    // The dialog closes on a rejection as well; the error is told in a separate message box.
    ASSERT_TRUE(OstTest::waitUntil([&] { return !dialog->isVisible(); }));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().icon, int(QMessageBox::Critical));
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Error Switching Inputs"));
    EXPECT_TRUE(
        dialogs.shown.first().text.startsWith(QStringLiteral("Switching inputs on \"Column\" failed: \n")))
        << dialogs.shown.first().text.toStdString();
}

} // namespace
