// The meters and the monitoring window of a device on loopback, fed by monitoring messages that Python's
// struct builds.

#include "ui/manager/monitoring/devicemeterwidget.h"
#include "ui/manager/monitoring/simplemonitoringwindow.h"

#include "core/preset/ddelist.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/ui/manager/userpresets/userpresetbench.h"
#include "ui/plots/scalelevelmeter.h"

#include <QLabel>
#include <QProcess>

#include <cmath>

using namespace upltest;

namespace {

// A monitoring payload: input and output levels as Python float texts ("nan", "inf"), and the
// SpeakerSummary item as "speaker byte,PSU byte,factor1,factor2,factor3", or "none".
QByteArray smwPayload(const QStringList &inputs, const QStringList &outputs, const QString &summary)
{
    // Little-endian without padding: four bytes (1, input count, output count, item count), a type
    // and length pair per item, the item data, then the levels as 32-bit floats. The summary item
    // takes 2 + 2 + 12 = 16 bytes, so one input and one output with a summary give 4 + 2 + 16 + 8
    // = 30 bytes. The "if v" drops the empty text that an empty list produces, which float() would
    // reject.
    const char *script = R"(
import struct, sys
ins = [float(v) for v in sys.argv[1].split(',') if v]
outs = [float(v) for v in sys.argv[2].split(',') if v]
items, data = [], b''
if sys.argv[3] != 'none':
    spk, psu, f1, f2, f3 = sys.argv[3].split(',')
    item = struct.pack('<BBxxfff', int(spk), int(psu), float(f1), float(f2), float(f3))
    items.append((2, len(item)))
    data += item
head = struct.pack('<BBBB', 1, len(ins), len(outs), len(items))
head += b''.join(struct.pack('<BB', t, n) for t, n in items)
body = struct.pack('<%df' % len(ins), *ins) + struct.pack('<%df' % len(outs), *outs)
sys.stdout.write((head + data + body).hex())
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                                 inputs.join(','), outputs.join(','), summary});
    EXPECT_TRUE(p.waitForFinished(30000));
    // A script error shows up here with Python's own message, rather than later as a puzzling
    // short payload.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QByteArray::fromHex(p.readAllStandardOutput());
}

// A multi-component device entry claiming n components.
QByteArray smwEntry(int n, quint32 firmware, quint8 vendor = 1)
{
    OstTest::DeviceFields f;
    f.type = 257;
    f.firmware = firmware;
    f.vendor = vendor;
    // Markup in the name shows whether the window escapes it where the text is rich.
    f.name = QStringLiteral("<b>amp</b>");
    QByteArray e = OstTest::deviceEntry(f);
    // Overwrites the byte that holds the claimed component count, so the claim can differ from the
    // number of entries or model blocks.
    e[27] = char(n);
    return e;
}

// The id and name reappear in the DSP report: id 0x10 with vendor 1 and type 257 (0x0101) reads
// 0x01:0101:0010.
QByteArray smwModelInfo(quint16 id, const QString &name)
{
    Ost::ModelInfoRecord r;
    r.setModelId(id);
    r.setModelName(name);
    return r.toByteArray();
}

// The two answers differ, so a caller that asks for the model key by mistake shows up in the
// report. The normal name contains characters that HTML must escape.
class SmwExpert : public Tav::DeviceTypeExpert
{
public:
    QString displayName(const Ost::Device *, bool withModelKey) const override
    {
        return withModelKey ? QStringLiteral("with key") : QStringLiteral("Amp <2> & Co");
    }
};

// The rows of expected values are filled by position, so the order of these fields matters.
struct SmwLevels
{
    double in, out, gainReduction, speaker, psu;
};

class Monitoring : public UserPresets
{
protected:
    // The peer is started first, and only then is the window built on the resulting kind. Type 257
    // matches the one in smwEntry().
    void startWindow(const Ost::DeviceData &data, const Ost::DdeList &extensions = {})
    {
        UplSetup s;
        s.type = 257;
        s.data = data;
        s.extensions = extensions;
        peer.start(&repo, s);
        window = std::make_unique<SimpleMonitoringWindow>(kind.get(), &repo, std::make_shared<SmwExpert>());
    }
    // The window holds plain pointers to kind and repo, so it goes before the base class takes its
    // own objects down. One test also calls this by hand in a loop, so it has to tolerate running
    // again with no window.
    void TearDown() override
    {
        window.reset();
        UserPresets::TearDown();
    }
    // Sent and received.
    void send(int component, const QByteArray &payload)
    {
        // The spy exists before the message is sent, so a quick arrival cannot be missed. A
        // timeout leaves only this helper, not the calling test.
        QSignalSpy received(device.get(), &Ost::Device::receivedMonitoringData);
        udp->sendMonitoring(quint8(component), payload);
        ASSERT_TRUE(received.wait(UplWaitMs));
    }
    // The input meter is shared by all columns; the other four belong to the given column.
    SmwLevels levels(int column) const
    {
        DeviceMeterWidget *m = window->meters();
        return {m->inputMeter()->level(), m->outputMeter(column)->level(),
                m->gainReductionMeter(column)->level(), m->speakerRmsMeter(column)->level(),
                m->powerSupplyMeter(column)->level()};
    }
    // The tolerance absorbs the rounding of levels that travel as 32-bit floats.
    void expectLevels(const SmwLevels &got, const SmwLevels &want) const
    {
        EXPECT_NEAR(got.in, want.in, 1e-4);
        EXPECT_NEAR(got.out, want.out, 1e-4);
        EXPECT_NEAR(got.gainReduction, want.gainReduction, 1e-4);
        EXPECT_NEAR(got.speaker, want.speaker, 1e-4);
        EXPECT_NEAR(got.psu, want.psu, 1e-4);
    }

    std::unique_ptr<SimpleMonitoringWindow> window;
};

// About -6.02 dB, the level of a signal at half of full scale.
const double SmwHalf = 20.0 * std::log10(0.5);

} // namespace

TEST_F(Monitoring, MetersShowTheLevelsOfTheMessagesComponent)
{
    startWindow(Ost::DeviceData::fromEntries({smwEntry(2, UplFwNew)}));
    struct Case
    {
        QStringList inputs, outputs;
        QString summary;
        SmwLevels want;
    };
    // Levels are 20 * log10(value) with a floor of -60: 0.01 gives -40, and 1e-9 would be -180 but
    // reads -60. Of 0.1 and 0.5 the larger is shown, and a NaN beside 0.01 is passed over. Speaker
    // and PSU bytes are shares of 255, so 51 gives 20 and 102 gives 40. Gain reduction stops at
    // -12, which a factor that is zero, negative, NaN or infinite also gives.
    const QList<Case> cases{
        {{"1.0"}, {"0.1", "0.5"}, "0,255,1,1,1", {0.0, SmwHalf, 0.0, 0.0, 100.0}},
        {{"0"}, {"-1"}, "255,0,0.5,1,1", {-60.0, -60.0, SmwHalf, 100.0, 0.0}},
        {{"nan"}, {"inf"}, "51,102,nan,1,1", {-60.0, -60.0, -12.0, 20.0, 40.0}},
        {{"nan", "0.01"}, {"-inf"}, "0,0,1,1,0", {-40.0, -60.0, -12.0, 0.0, 0.0}},
        {{"0.001"}, {"1e-9"}, "0,0,-1,1,1", {-60.0, -60.0, -12.0, 0.0, 0.0}},
        {{"inf"}, {"1.0"}, "0,0,inf,1,1", {-60.0, 0.0, -12.0, 0.0, 0.0}},
    };
    // Falling levels are taken at once rather than after the bars' fall.
    DeviceMeterWidget *meters = window->meters();
    for (ScaleLevelMeter *m : {meters->inputMeter(), meters->outputMeter(1), meters->gainReductionMeter(1)})
        m->setPeakHold(LevelMeter::NoPeakHold);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        send(1, smwPayload(c.inputs, c.outputs, c.summary));
        expectLevels(levels(1), c.want);
    }
    // Column 0 was never addressed.
    EXPECT_EQ(window->meters()->outputMeter(0)->level(), window->meters()->outputMeter(0)->emptyLevel());
}

TEST_F(Monitoring, MessagesWithoutSummaryOrLevelsOrForAnotherColumnChangeNoMeter)
{
    startWindow(Ost::DeviceData::fromEntries({smwEntry(2, UplFwNew)}));
    // The baseline differs from what each message below would show (0 dB levels, zero speaker and
    // PSU), so a meter that wrongly took one would be noticed.
    send(0, smwPayload({"0.5"}, {"0.5"}, "255,255,0.5,1,1"));
    const SmwLevels before = levels(0);
    expectLevels(before, {SmwHalf, SmwHalf, SmwHalf, 100.0, 100.0});
    struct Case
    {
        int component;
        QByteArray payload;
        QString warning;
    };
    // The first three go to the column being watched and lack one needed part each. The last is
    // complete, but 20 is one past the last column index, 19.
    const QList<Case> cases{
        {0, smwPayload({"1"}, {"1"}, "none"), "has no SpeakerSummary extension."},
        {0, smwPayload({}, {"1"}, "0,0,1,1,1"), "has no input or output levels. Ignoring."},
        {0, smwPayload({"1"}, {}, "0,0,1,1,1"), "has no input or output levels. Ignoring."},
        {20, smwPayload({"1"}, {"1"}, "0,0,1,1,1"), "for component out of range: 20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning.toStdString());
        // A fresh capture for each case, opened before sending, so that exactly one warning can be
        // counted.
        OstTest::LogCapture log;
        send(c.component, c.payload);
        expectLevels(levels(0), before);
        EXPECT_EQ(log.matching(c.warning).size(), 1);
    }
}

TEST_F(Monitoring, ColumnsFollowTheComponentCount)
{
    struct Case
    {
        int components;
        int shown;
        bool warned;
    };
    // Both sides of the limit: 20 components still fit without a warning, 21 show 20 columns and
    // log one.
    const QList<Case> cases{{2, 2, false}, {20, 20, false}, {21, 20, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.components);
        OstTest::TestDevice device;
        // The component count has to be in the device before setDevice(), after which the columns
        // are checked.
        device.data = Ost::DeviceData::fromEntries({smwEntry(c.components, UplFwNew)});
        DeviceMeterWidget widget;
        widget.setRepository(&repo);
        OstTest::LogCapture log;
        widget.setDevice(&device);
        for (int col = 0; col < DeviceMeterWidget::ColumnCount; ++col) {
            SCOPED_TRACE(col);
            EXPECT_EQ(widget.isColumnShown(col), col < c.shown);
            // The widget itself is never shown, so isVisible() would be false for all columns;
            // isHidden() tells the explicitly hidden ones apart.
            EXPECT_EQ(!widget.speakerRmsMeter(col)->isHidden(), col < c.shown);
        }
        EXPECT_EQ(log.matching(QStringLiteral("More components than meter columns: 21")).size(),
                  c.warned ? 1 : 0);
        // A message for the last column shown reaches it.
        Ost::MonitoringData data(smwPayload({"1"}, {"0.5"}, "0,0,1,1,1"));
        // Emitted directly on the device, without the network. The component number is the column
        // index, so 20 shown columns are tested with component 19.
        Q_EMIT device.receivedMonitoringData(&device, data, c.shown - 1);
        EXPECT_NEAR(widget.outputMeter(c.shown - 1)->level(), SmwHalf, 1e-4);
    }
}

TEST_F(Monitoring, InterestInMonitoringWhileVisible)
{
    startWindow(Ost::DeviceData::fromEntries({smwEntry(2, UplFwNew)}));
    // Building the window alone must not ask for monitoring.
    EXPECT_FALSE(kind->isCategoryWanted(AbstractSyncManager::Monitoring));
    // The second round shows that the interest comes back after having been dropped once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->show();
        EXPECT_TRUE(kind->isCategoryWanted(AbstractSyncManager::Monitoring));
        window->hide();
        EXPECT_FALSE(kind->isCategoryWanted(AbstractSyncManager::Monitoring));
    }
    window->show();
    // Destroyed while still visible, so no hide() call precedes it and the destruction itself has
    // to end the interest.
    window.reset();
    EXPECT_FALSE(kind->isCategoryWanted(AbstractSyncManager::Monitoring));
}

// Each case sets the claimed count (in the entries) apart from the number of model info blocks,
// which the report counts as found. The DSP list appears only when the two agree and are not zero.
TEST_F(Monitoring, TitleAndDspReportEscapeTheNames)
{
    struct Case
    {
        QList<QByteArray> entries;
        int blocks;
        QString report;
    };
    const QString head = "<strong>Device Model</strong>: Amp &lt;2&gt; &amp; Co<br/>";
    const QList<Case> cases{
        {{smwEntry(2, UplFwNew), smwEntry(2, UplFwNew)},
         2,
         head +
             "<strong>Firmware</strong>: 1.0.4.0<br/><h3>2 DSPs:</h3><ol><li>0x01:0101:0010 (&lt;M0&gt;)</li>"
             "<li>0x01:0101:0011 (&lt;M1&gt;)</li></ol>"},
        {{smwEntry(2, UplFwNew), smwEntry(2, OstTest::fw(1, 0, 3, 9))},
         2,
         head + "<strong>Firmware</strong>: inconsistent<br/><h3>2 DSPs:</h3><ol><li>0x01:0101:0010 "
                "(&lt;M0&gt;), "
                "FW: 1.0.4.0</li><li>0x01:0101:0011 (&lt;M1&gt;), FW: 1.0.3.9</li></ol>"},
        {{smwEntry(3, UplFwNew), smwEntry(3, UplFwNew)},
         2,
         head +
             "<strong>Firmware</strong>: 1.0.4.0<br/><p>Mismatch of component count: 3 claimed, 2 found</p>"},
        {{smwEntry(2, UplFwNew), smwEntry(2, UplFwNew)},
         1,
         head + "<strong>Firmware</strong>: 1.0.4.0<br/><p>Mismatch of component count (2): 2 claimed, 1 "
                "found</p>"},
        {{smwEntry(0, UplFwNew)}, 0, head + "<strong>Firmware</strong>: 1.0.4.0<br/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report.toStdString());
        Ost::DdeList blocks;
        for (int i = 0; i < c.blocks; ++i)
            blocks << smwModelInfo(quint16(0x10 + i), QStringLiteral("<M%1>").arg(i));
        startWindow(Ost::DeviceData::fromEntries(c.entries.toVector()), blocks);
        EXPECT_EQ(window->dspReportHtml(), c.report);
        // The window title is plain text and keeps the name as it is, while the heading is HTML
        // and must escape it.
        EXPECT_EQ(window->windowTitle(), "Monitoring: <b>amp</b>");
        EXPECT_EQ(window->heading()->text(), "<h2>Monitoring: &lt;b&gt;amp&lt;/b&gt;</h2>");
        // Takes down the window and the peer so that the next case can start afresh within the
        // same test.
        TearDown();
    }
}

TEST(MonitoringDspReport, AnEmptyDeviceDataListGivesTheModelLineOnly)
{
    OstTest::TestDevice device;
    // Declared before the window, which keeps using kind and repo and is therefore destroyed
    // first.
    UplKind kind(&device);
    UplRepo repo;
    SimpleMonitoringWindow window(&kind, &repo, std::make_shared<SmwExpert>());
    // With no entries there is no firmware to report, so even the firmware line is left out,
    // unlike the case above with one entry claiming zero components.
    EXPECT_EQ(window.dspReportHtml(), "<strong>Device Model</strong>: Amp &lt;2&gt; &amp; Co<br/>");
    kind.stopConnectionPulses();
}
