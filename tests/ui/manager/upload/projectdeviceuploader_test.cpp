// Project and definition-database uploads against the scripted UDP device: the steps on the wire, the first
// failure reported, and the checks that ask before anything is sent.

#include "core/preset/tiaddr.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"
#include "tests/ui/manager/upload/uploadbench.h"

#include <QRegularExpression>

using OstTest::ListEntry;
using OstTest::pyBytes;
using Tav::ProjectDeviceUploader;

namespace {

// The name contains markup on purpose. Boxes in rich text must show it escaped as &lt;b&gt;, boxes
// in plain text must show it as it is, and either mistake changes an expected text below.
const char *const DeviceName = "Amp <b>1</b>";
const QString Dev = QString::fromLatin1(DeviceName);

// Adds the device and project of these tests to the bench. A test makes the project, starts the
// device, queues the answers to the boxes, runs the upload, and then compares wire() and the boxes
// shown. Answers are button texts; an empty one declines.
class ProjectUpload : public OstTest::UploadBench
{
protected:
    // Type 130, vendor 3, model 7 "Old", serial 0x1234.
    void startAmp(const QList<ListEntry> &list, quint32 features = 0xFFFFFFFF, int type = 130,
                  bool withModel = true)
    {
        // Vendor 3 and serial 0x1234 come back in the expected records: an upload may change the
        // vendor but has to keep the serial.
        startDevice(OstTest::deviceEntry(type, 3, features, 0x1234, Firmware, DeviceName),
                    withModel ? OstTest::modelBlock(7, QStringLiteral("Old")) : Ost::DdeList{QByteArray()},
                    list);
        // Messages from the start-up are dropped from the counts, so counting begins with the
        // upload itself.
        udp->messages().commandCounts.clear();
    }
    // The defaults differ from the device in model and name, so settings(5) leads to the question
    // about a model change. settings(3, 130, 7, "Old") equals the device's identity and asks
    // nothing, which keeps that box out of tests about something else.
    static QVariantMap settings(int vendor, int type = 130, int modelId = 9,
                                const QString &name = QStringLiteral("Model <b>9</b>"), int required = 0)
    {
        return {{"vendor_id", vendor},
                {"device_type_id", type},
                {"model_id", modelId},
                {"model_name", name},
                {"required_hw_features", required}};
    }
    void upload(bool designer, std::shared_ptr<Tav::AbstractPresetDb> db = {})
    {
        // Returns while the upload is still going on, so finish() has to follow before a test may
        // look at the messages or the boxes. Without a database argument the working project is
        // sent.
        ProjectDeviceUploader::uploadProject(db ? db : working(), device.get(), nullptr, designer,
                                             parent.get());
        finish();
    }
    // The expected bytes are packed by Python, independently of the C++ code under test. The
    // second number in each expression is the record's size: '<BBIHHB7x' gives 1+1+4+2+2+1+7 = 18
    // bytes and '<BB24sH22x' gives 1+1+24+2+22 = 50.
    static QString records(const QString &expression)
    {
        return QString::fromLatin1(pyBytes(expression).toHex());
    }
};

// Slot, user flag, bank and name. D is in bank 1, so its deletion shows on the wire as "del 3b1",
// while C in bank 0 gives "del 2".
const QList<ListEntry> FactoryFour = {
    {0, false, 0, "A"}, {1, false, 0, "B"}, {2, false, 0, "C"}, {3, false, 1, "D"}};

} // namespace

// The full path of a successful upload, with the exact order of messages. The order matters: the
// identity is written only after the presets, and the recall comes last, when the list has been
// read again.
TEST_F(ProjectUpload, DeletesWritesRecordsRefreshesAndRecallsInOrder)
{
    makeProject(settings(5), {"A", "B"});
    startAmp(FactoryFour);
    dialogs.answers = QStringList{"Change Device Model"};
    OstTest::LogCapture log;
    // Called directly instead of through upload(), because the connection has to be checked
    // between the start and the end of the upload.
    ProjectDeviceUploader::uploadProject(working(), device.get(), nullptr, true, parent.get());
    // Kept at its address while the upload runs.
    EXPECT_TRUE(uploaderRunning() && device->isConnectionHeld());
    finish();
    EXPECT_FALSE(device->isConnectionHeld());

    // The factory presets beyond the project's rows go, whatever their bank; then the presets, the records
    // and the refresh, each step after the one before.
    const QString rec2 = records("struct.pack('<BBIHHB7x', 2, 18, 0xFFFFFFFF, 130, 0x1234, 5)");
    const QString rec4 = records("struct.pack('<BB24sH22x', 4, 50, b'Model <b>9</b>', 9)");
    // The project has two rows, so slots 0 and 1 are overwritten and slots 2 and 3 are deleted.
    // The list is read after each deletion and once more after the records; then preset 0 is
    // recalled.
    EXPECT_EQ(wire(), (QStringList{"del 2", "list?", "del 3b1", "list?", "put 0", "put 1", "data2 " + rec2,
                                   "data4 " + rec4, "list?", "recall 0"}));
    EXPECT_EQ(udp->messages().writes.value(PresetMsg).size(), 2);
    ASSERT_EQ(dialogs.titles(), (QStringList{"Model ID Change", "Upload Finished"}))
        << dialogs.shown.last().text.toStdString();
    // The end of a complete upload is confirmed, naming the device.
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Information);
    // The device name stands here unescaped, which is right only because the box is plain text, as
    // the next check makes sure.
    EXPECT_EQ(dialogs.shown.last().text, "The project was uploaded to \"" + Dev + "\".");
    EXPECT_EQ(dialogs.shown.last().format, Qt::PlainText);
    const auto &c = dialogs.shown.at(0);
    EXPECT_EQ(c.title, "Model ID Change");
    EXPECT_EQ(c.icon, QMessageBox::Warning);
    EXPECT_EQ(c.format, Qt::RichText);
    EXPECT_EQ(c.buttons, (QStringList{"Change Device Model", "Cancel"}));
    // The full model id is vendor, type and model in hexadecimal: 0x05, then 0082 for type 130,
    // then 0009.
    EXPECT_TRUE(
        c.text.contains("<li><pre>Developer Project: 0x05:0082:0009 (Model &lt;b&gt;9&lt;/b&gt;)</pre></li>"))
        << c.text.toStdString();
    EXPECT_TRUE(c.text.contains("<li><pre>Device:            0x03:0082:0007 (Old)</pre></li>"));
    EXPECT_EQ(log.count("ProjectDeviceUploader finished successfully!"), 1);
}

// Each case rejects one step and checks what is still sent. A failed deletion or preset withholds
// both records and the recall, so the device does not take on the identity of a project it holds
// only in part. The list is read again in any case.
TEST_F(ProjectUpload, AFailedStepStopsTheIdentityButNotTheRefresh)
{
    struct Case
    {
        const char *what;
        // Message type, then which message of that type counted from 0, then the error code.
        // {PresetMsg, {{1, 4}}} rejects the second preset, "B", with code 4.
        QHash<quint8, QHash<int, quint32>> rejections;
        QString title;
        QString text;
        bool records; // both records sent
        bool recall;
        // Unlike the counted rejections, this refuses each list read. Those after the deletions
        // fail too, yet the presets and records are still sent, and only the final refresh is
        // reported.
        bool rejectLists = false; // every list read, the syncer's own after deletions too
    };
    const QString failed = "Failed Uploading Project";
    const QString after = "Error After Uploading Project";
    const QString code = " The request was rejected by device (Code 4).";
    // Only the first failure is reported: with both presets rejected, by codes 4 and 5, the box
    // names "A" and code 4. A rejected vendor extension is milder, as the second record and the
    // recall still follow. The title tells whether the failure came before or after the project
    // was in place.
    const Case cases[] = {
        {"first delete",
         {{DeleteMsg, {{0, 4}}}},
         failed,
         "Deleting old presets on \"" + Dev + "\" failed:" + code,
         false,
         false},
        {"second preset",
         {{PresetMsg, {{1, 4}}}},
         failed,
         "Uploading the preset \"B\" to \"" + Dev + "\" failed:" + code,
         false,
         false},
        {"both presets, one box",
         {{PresetMsg, {{0, 4}, {1, 5}}}},
         failed,
         "Uploading the preset \"A\" to \"" + Dev + "\" failed:" + code,
         false,
         false},
        {"vendor extension",
         {{DeviceDataMsg, {{0, 4}}}},
         failed,
         "Presets were uploaded, but updating model identification on \"" + Dev + "\" failed:" + code,
         true,
         true},
        {"refresh",
         {},
         after,
         "Refreshing preset list failed after uploading the project to \"" + Dev + "\":" + code,
         true,
         false,
         true},
        {"recall",
         {{RecallMsg, {{0, 4}}}},
         after,
         "After uploading the project to \"" + Dev + "\", I could not recall the first preset:" + code,
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeProject(settings(5), {"A", "B"});
        startAmp(FactoryFour);
        // Set after startAmp(), so that the rejections hit the upload and not the start of the
        // device.
        udp->messages().rejectionsAt = c.rejections;
        if (c.rejectLists)
            udp->messages().rejections[ListMsg] = 4;
        dialogs.shown.clear();
        dialogs.answers = QStringList{"Change Device Model"};
        OstTest::LogCapture log;
        upload(true);

        const QStringList sent = wire();
        // Both presets are sent in each case, even when a deletion or the first preset was
        // rejected.
        EXPECT_EQ(only(sent, "put").size(), 2) << sent.join(", ").toStdString();
        EXPECT_EQ(only(sent, "data").size(), c.records ? 2 : 0);
        EXPECT_EQ(only(sent, "recall").size(), c.recall ? 1 : 0);
        // The refresh is always the last list read.
        EXPECT_EQ(sent.lastIndexOf("list?"), c.recall ? sent.size() - 2 : sent.size() - 1);
        // The model question and one report. A second failure must not open another box, and
        // "Upload Finished" must not appear.
        ASSERT_EQ(dialogs.shown.size(), 2);
        const auto &report = dialogs.shown.at(1);
        EXPECT_EQ(report.icon, QMessageBox::Critical);
        EXPECT_EQ(report.title, c.title);
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.format, Qt::PlainText);
        EXPECT_EQ(log.count("ProjectDeviceUploader finished successfully!"), 0);
    }
}

// User presets cannot be restored once deleted, so every question and check has to be passed
// before the first message goes out. A refusal at any point must leave the wire empty.
TEST_F(ProjectUpload, NoUserPresetLeavesBeforeTheLastYes)
{
    // Two factory presets and one user preset. The user preset has slot 0 as well, so the flag is
    // what tells it from "A".
    const QList<ListEntry> withUser = {{0, false, 0, "A"}, {1, false, 0, "B"}, {0, true, 0, "U0"}};
    const QString a = "Uploading Designer Project Requires Deleting User Presets";
    const QString b = "Update Breaks User Preset Compatibility";
    const QString c = "Model ID Change";
    const QString f = "Assigning Model Identity";
    const QString critical = "Project incompatible with \"" + Dev + "\"";
    const QString g = "Project Vendor Id Not Set";
    const QString d = "Uploading \"DSP type 135\" Project to Different Device Type";
    struct Case
    {
        const char *what;
        bool designer;
        bool userPreset;
        int required;
        // Given to the boxes in turn; the empty string declines. The boxes field lists the titles
        // expected in the same order, without the final "Upload Finished".
        QStringList answers;
        QStringList boxes;
        bool sent;
        int vendor = 5;
        int type = 130;
    };
    // The row with missing features matters most: the user has already agreed to the deletion, and
    // the hardware check still has to stop the upload before anything is deleted. The rows with
    // designer set to false upload a definition database, which asks with boxes of its own.
    const Case cases[] = {
        {"A no", true, true, 0, {""}, {a}, false},
        {"A yes, C no", true, true, 0, {"Delete All User Preset and Update", ""}, {a, c}, false},
        {"A yes, C yes",
         true,
         true,
         0,
         {"Delete All User Preset and Update", "Change Device Model"},
         {a, c},
         true},
        {"A yes, features missing",
         true,
         true,
         0x100,
         {"Delete All User Preset and Update"},
         {a, critical},
         false},
        {"renamed factory presets alone ask nothing", true, false, 0, {"Change Device Model"}, {c}, true},
        {"B no", false, true, 0, {""}, {b}, false},
        {"B yes, F no", false, true, 0, {"Delete All User Presets and Update", ""}, {b, f}, false},
        {"B yes, F yes", false, true, 0, {"Delete All User Presets and Update", "Do it!"}, {b, f}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // "X" stands where the device has "B", so a factory preset disappears. That alone asks
        // nothing; it leads to box A only when a user preset is present.
        makeProject(settings(k.vendor, k.type, 9, QStringLiteral("Model <b>9</b>"), k.required), {"A", "X"});
        // mid(0, 2) cuts off the user preset. The device reports no hardware features, so a
        // required value of 0x100 is missing while 0 is always met.
        startAmp(k.userPreset ? withUser : withUser.mid(0, 2), 0);
        dialogs.shown.clear();
        dialogs.answers = k.answers;
        upload(k.designer, k.designer ? nullptr : exportedDdd());

        // An accepted upload adds the closing box to the expected titles; a declined one ends with
        // the box that was declined.
        EXPECT_EQ(dialogs.titles(), k.sent ? k.boxes + QStringList{"Upload Finished"} : k.boxes);
        const QStringList sent = wire();
        if (!k.sent) {
            EXPECT_TRUE(sent.isEmpty()) << sent.join(", ").toStdString();
            continue;
        }
        // Ends the test on an empty list, as first() below needs at least one message.
        ASSERT_FALSE(sent.isEmpty());
        // The user preset goes first, then the presets; no old factory preset lies beyond the two rows.
        EXPECT_EQ(only(sent, "del"), k.userPreset ? QStringList{"del 0u"} : QStringList{});
        EXPECT_EQ(only(sent, "put"), (QStringList{"put 0", "put 1"}));
        if (k.userPreset)
            EXPECT_EQ(sent.first(), "del 0u");
    }

    // Box texts: the names from device and project are escaped, the boxes carry markup.
    makeProject(settings(5), {"A", "X"});
    startAmp(withUser, 0);
    dialogs.shown.clear();
    // Accepts the first box and declines the second, so both texts can be read without running an
    // upload.
    dialogs.answers = QStringList{"Delete All User Presets and Update", ""};
    upload(false, exportedDdd());
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.at(0).text,
              "<p>The DDD you are about to install is not compatible with the User Presets on Amp "
              "&lt;b&gt;1&lt;/b&gt;."
              "</p><b>In order to install it, we'd need to delete all User Presets...</b>");
    EXPECT_EQ(dialogs.shown.at(0).buttons, (QStringList{"Delete All User Presets and Update", "Cancel"}));
    EXPECT_TRUE(dialogs.shown.at(1).text.contains("<li>Model &lt;b&gt;9&lt;/b&gt; (0x5)</li>"))
        << dialogs.shown.at(1).text.toStdString();
    EXPECT_TRUE(dialogs.shown.at(1).text.contains("This action cannot be undone."));
    for (const auto &s : dialogs.shown)
        EXPECT_EQ(s.format, Qt::RichText);
}

// The identity equals the device's, so the box about user presets is the only one. No answer is
// queued, which counts as declining. Presets are matched by name: both "F" and "G" are listed as
// removed, although the project's "A" would take the slot of the first.
TEST_F(ProjectUpload, RemovedFactoryNamesAreEscapedInBoxA)
{
    makeProject(settings(3, 130, 7, "Old"), {"A"});
    startAmp({{0, false, 0, "<b>F</b>"}, {1, false, 0, "G"}, {0, true, 0, "U"}});
    upload(true);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown.at(0).text,
              "<p>The attempted project update removes the following factory presets: "
              "</p><p>&lt;b&gt;F&lt;/b&gt;, G</p><p>To go on, all user presets will "
              "have to be deleted.");
    EXPECT_TRUE(wire().isEmpty());
}

// The device reports no features and the project requires some. This is an error without a choice:
// one box, and nothing sent.
TEST_F(ProjectUpload, MissingHardwareFeatures)
{
    struct Case
    {
        int required;
        QString text;
    };
    // 0x100 alone has a text of its own. Any further bit leads to the general text with the mask
    // as 32 binary digits; 0x101 shows ones for bits 8 and 0.
    const Case cases[] = {
        {0x100, "Designer Project requires DSP v4"},
        {0x101, "Device lacks required hardware features. (00000000000000000000000100000001)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.required);
        makeProject(settings(3, 130, 7, "Old", c.required), {"A"});
        startAmp(FactoryFour, 0);
        dialogs.shown.clear();
        upload(true);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.at(0).title, "Project incompatible with \"" + Dev + "\"");
        EXPECT_EQ(dialogs.shown.at(0).text, c.text);
        EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.shown.at(0).format, Qt::PlainText);
        EXPECT_TRUE(wire().isEmpty());
    }
}

// Four identities one after the other, each with its own box and its own set of records written.
// One project row against one factory preset means no deletions, so the wire shows only what
// differs.
TEST_F(ProjectUpload, VendorGenericAndModelBoxes)
{
    // No vendor id: box G; presets only, both records skip themselves.
    makeProject(settings(255), {"A"});
    startAmp(FactoryFour.mid(0, 1));
    dialogs.answers = QStringList{"Update Presets Only"};
    {
        // Captured for each upload separately, so the counts below cannot include lines from the
        // one before.
        OstTest::LogCapture log;
        upload(true);
        EXPECT_EQ(dialogs.titles(), (QStringList{"Project Vendor Id Not Set", "Upload Finished"}));
        EXPECT_EQ(wire(), (QStringList{"put 0", "list?", "recall 0"}));
        EXPECT_EQ(log.count("Setting vendorExtension skipped, as project has NOT_SET"), 1);
        EXPECT_EQ(log.count("Skipping upload of model information: No vendor id set on project"), 1);
    }

    // Equal keys, same name: no question, and no record is needed.
    makeProject(settings(3, 130, 7, "Old"), {"A"});
    startAmp(FactoryFour.mid(0, 1));
    dialogs.shown.clear();
    {
        OstTest::LogCapture log;
        upload(true);
        EXPECT_EQ(dialogs.titles(), QStringList{"Upload Finished"});
        // Without a change of identity neither record is sent: the data messages are missing
        // between the preset and the list.
        EXPECT_EQ(wire(), (QStringList{"put 0", "list?", "recall 0"}));
        EXPECT_EQ(log.count("Setting vendorExtension skipped: identically VendorId(0x03)"), 1)
            << log.all().join("\n").toStdString();
        EXPECT_EQ(log.count("Upload modelIdent skipped: not necessary"), 1);
    }

    // A generic project on another type: box D; the vendor extension is not written.
    makeProject(settings(5, 135), {"A"});
    startAmp(FactoryFour.mid(0, 1));
    dialogs.shown.clear();
    dialogs.answers = QStringList{"Update Presets Only"};
    {
        OstTest::LogCapture log;
        upload(true);
        ASSERT_EQ(dialogs.titles(), (QStringList{"Uploading \"DSP type 135\" Project to Different Device Type",
                                                 "Upload Finished"}));
        EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Information);
        EXPECT_TRUE(
            dialogs.shown.at(0).text.contains("later updates to the device cannot be shipped via DDD."));
        EXPECT_EQ(log.count("Setting vendorExtension skipped: old KyrGeneric hack"), 1);
        // One of the two records is still sent, as only the vendor extension is skipped in this
        // case.
        EXPECT_EQ(only(wire(), "data").size(), 1) << wire().join(", ").toStdString();
    }

    // A generic device without model id and a project of another type: box C says what it is now.
    makeProject(settings(5, 130), {"A"});
    // Type 135 and no model block, so there is no old model id to show. The box names the current
    // type and the id it would get.
    startAmp(FactoryFour.mid(0, 1), 0xFFFFFFFF, 135, false);
    dialogs.shown.clear();
    upload(true);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.shown.at(0).text,
              "The device is currently configured as <strong>DSP type 135</strong>. "
              "Uploading sets the full model id to 0x05:0082:0009 (Model &lt;b&gt;9&lt;/b&gt;).");
    EXPECT_TRUE(wire().isEmpty());
}

// A preset may select an input the device does not have. The user is warned and may go on;
// declining sends nothing.
TEST_F(ProjectUpload, InputsTheDeviceCannotSelect)
{
    for (const QString &answer : {QString(), QStringLiteral("Continue")}) {
        SCOPED_TRACE(answer.toStdString());
        makeProject(settings(3, 130, 7, "Old"), {});
        std::unique_ptr<Ost::DPreset> preset = repository.preset(6500);
        // Sets the one value that makes the preset unsuitable; the box below reports it as "AES
        // 1". The assertion matters, since a rejected value would leave a preset that fits and no
        // box.
        ASSERT_TRUE(preset->setValue(Ost::TIAddr{"device", "input", 0}.child("inputtype"), 7));
        // The project was made without rows, so this is its only preset and goes to slot 0.
        addPreset(QStringLiteral("<b>P</b>"), *preset);
        // Without feature bits the device selects only its own settings.
        startAmp(FactoryFour.mid(0, 1), 0);
        dialogs.shown.clear();
        dialogs.answers = QStringList{answer};
        upload(true);
        const QStringList asked{"Project Not Fully Compatible"};
        // Both answers show the warning; only "Continue" also reaches the closing box.
        ASSERT_EQ(dialogs.titles(), answer.isEmpty() ? asked : asked + QStringList{"Upload Finished"});
        EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Warning);
        EXPECT_EQ(
            dialogs.shown.at(0).text,
            "<p>The presets you are trying to upload to \"Amp &lt;b&gt;1&lt;/b&gt;\" are not fully "
            "compatible "
            "to the device:</p> <ul><li>In preset \"&lt;b&gt;P&lt;/b&gt;\": Reference to uninstalled input "
            "\"AES 1\"</li></ul>");
        EXPECT_EQ(only(wire(), "put"), answer.isEmpty() ? QStringList{} : QStringList{"put 0"});
    }
}

// The limit is checked before any question about identity, so a project that is too large shows
// just that one box. Below the limit the model question appears, and as it gets no answer nothing
// is sent.
TEST_F(ProjectUpload, AtMost255RowsAndUnparsableRows)
{
    for (int rows : {254, 255, 256}) {
        SCOPED_TRACE(rows);
        makeProject(settings(5), {"A"});
        startAmp(FactoryFour.mid(0, 1));
        // Makes rows - 1 copies of the first preset's data next to the existing "A". For 256 rows,
        // i runs from 1 to 255, named P1 to P255, with i as the position.
        sqlite(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO presets (name, xml, pos) SELECT 'P' || i, xml, i FROM n, "
                              "(SELECT xml FROM presets LIMIT 1);")
                   .arg(rows - 1));
        // The rows were written by a separate sqlite process, so the model has to be told to read
        // them again before it is counted.
        project->refreshModels();
        ASSERT_EQ(project->presetListModel()->rowCount(), rows);
        dialogs.shown.clear();
        upload(true);
        ASSERT_EQ(dialogs.shown.size(), 1);
        if (rows <= 255) {
            EXPECT_EQ(dialogs.shown.at(0).title, "Model ID Change");
        } else {
            EXPECT_EQ(dialogs.shown.at(0).title, "Project Too Large");
            EXPECT_EQ(dialogs.shown.at(0).text,
                      "The project holds 256 presets; \"" + Dev + "\" takes at most 255.");
            EXPECT_EQ(dialogs.shown.at(0).format, Qt::PlainText);
        }
        EXPECT_TRUE(wire().isEmpty());
    }

    // A row that does not parse: reported with its row name, nothing sent for it, identity left alone.
    makeProject(settings(3, 130, 7, "Old"), {"A", "<b>B</b>", "C"});
    startAmp(FactoryFour.mid(0, 1));
    sqlite("UPDATE presets SET xml = 'broken' WHERE name = '<b>B</b>';");
    project->refreshModels();
    dialogs.shown.clear();
    upload(true);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).text,
              "Uploading the preset \"<b>B</b>\" to \"" + Dev + "\" failed: Application Error.");
    // Slot 1 is left out and "C" keeps slot 2 instead of moving up. The list is still read again,
    // but there is no recall after a failure.
    EXPECT_EQ(wire(), (QStringList{"put 0", "put 2", "list?"}));
}

// The bytes on the wire must equal the stored ones, which shows that binary presets are not parsed
// and packed again on the way.
TEST_F(ProjectUpload, BinaryPresetsOfADefinitionDatabaseGoAsStored)
{
    makeProject(settings(3, 130, 7, "Old"), {"A", "B"});
    const std::shared_ptr<Tav::AbstractPresetDb> ddd = exportedDdd(true);
    ASSERT_TRUE(ddd->hasBinaryPresets());
    startAmp(FactoryFour.mid(0, 2));
    upload(false, ddd);
    EXPECT_EQ(dialogs.titles(), QStringList{"Upload Finished"});
    EXPECT_EQ(wire(), (QStringList{"put 0", "put 1", "list?", "recall 0"}));
    QStringList written;
    // Upper case because hex() in SQLite returns upper-case digits while toHex() returns
    // lower-case ones.
    for (const QByteArray &image : udp->messages().writes.value(PresetMsg))
        written << QString::fromLatin1(image.toHex()).toUpper();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), lastExport});
    p.write("SELECT hex(data) FROM binary_presets ORDER BY id;");
    // Closing the input tells sqlite3 that no more statements follow, so it ends. Otherwise the
    // wait below would run into its timeout of 60 seconds.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    // Ordered by id, so the sequence of the writes is compared as well as their content.
    EXPECT_EQ(written, QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')));
}

// The reset writes two records, first the model information and then the device type. If the first
// is rejected, the second is not sent. Success shows no box.
TEST_F(ProjectUpload, ResetToGeneric)
{
    struct Case
    {
        const char *what;
        QHash<quint8, QHash<int, quint32>> rejections;
        // Counts rejected messages too: a rejection of the first record stops at 1, one of the
        // second still gives 2.
        int sent;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"both written", {}, 2, {}, {}},
        {"model info rejected",
         {{DeviceDataMsg, {{0, 4}}}},
         1,
         "Error Resetting Device To Generic",
         "\"" + Dev + "\" rejected our request to reset the model information. (" +
             Ost::DeviceErrorCode(4).toString() + ")"},
        {"device type rejected",
         {{DeviceDataMsg, {{1, 4}}}},
         2,
         "Error Resetting Device To Generic",
         "\"" + Dev + "\" rejected our request to reset the device type. (" +
             Ost::DeviceErrorCode(4).toString() + ") "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startAmp({});
        udp->messages().rejectionsAt = c.rejections;
        dialogs.shown.clear();
        ProjectDeviceUploader::resetDeviceToGeneric(device.get(), parent.get());
        // Waits for the messages and, where a title is expected, for the box, because the reset
        // goes on after its call returns.
        OstTest::waitUntil(
            [&] { return wire().size() >= c.sent && dialogs.shown.size() >= (c.title.isEmpty() ? 0 : 1); });
        // Leaves time for messages or boxes that should not come; without it the exact counts
        // below could pass too early.
        settle();
        const QStringList sent = wire();
        ASSERT_EQ(sent.size(), c.sent);
        // An empty name and the model id 0xFFFF clear the model.
        EXPECT_EQ(sent.at(0), "data4 " + records("struct.pack('<BB24sH22x', 4, 50, b'', 0xFFFF)"));
        // The type becomes 135, while vendor 3 and serial 0x1234 stay as the device reported them.
        if (c.sent == 2)
            EXPECT_EQ(sent.at(1),
                      "data2 " + records("struct.pack('<BBIHHB7x', 2, 18, 0xFFFFFFFF, 135, 0x1234, 3)"));
        if (c.title.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.at(0).icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.shown.at(0).title, c.title);
        EXPECT_EQ(dialogs.shown.at(0).text, c.text);
        EXPECT_EQ(dialogs.shown.at(0).format, Qt::PlainText);
    }
}

// Needs no running device: the check works on the device data alone, built here from a single
// entry.
TEST(ProjectDeviceUploader, FirmwareTooOldForAnUpload)
{
    struct Case
    {
        int type;
        quint32 firmware;
        bool old;
    };
    // For type 130 the limit lies between 0x01000004, which is too old, and 0x01000005, which is
    // not. Types 154 and 176 pass even at 0x00000001, so the limit does not apply to them, while
    // type 65 is refused at the same version as 130.
    const Case cases[] = {{130, 0x01000004, true},
                          {130, 0x01000005, false},
                          {154, 0x00000001, false},
                          {176, 0x00000001, false},
                          {65, 0x01000004, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const Ost::DeviceData data =
            Ost::DeviceData::fromEntries({OstTest::deviceEntry(c.type, 3, 0, 0, c.firmware, "x")});
        EXPECT_EQ(ProjectDeviceUploader::needsFirmwareUpdate(data), c.old);
    }
}
