// Crossover presets of a definition database sent to an Amp2 device: duplicates resolved by the user,
// pre-installed banks protected, only the database's crossover presets sent.

#include "core/preset/tiaddr.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"
#include "tests/ui/manager/upload/uploadbench.h"

using Tav::ProjectDeviceUploader;

namespace {

// The markup in this name, in the library's model name and in its product line name shows whether
// a dialog prints such text literally or lets it act as markup.
const char *const Amp2Name = "Amp <b>2</b>";
const QString Amp2 = QString::fromLatin1(Amp2Name);

// One preset the device already holds. Aggregate order matters in the tables below: {15, 7, "p3"}
// is preset p3 in bank 15 at index 7, which appears on the wire as "put 7b15" when it is
// overwritten.
struct DevicePreset
{
    int bank;
    int index;
    const char *presetId;
};

// A crossover-list answer: the header word, then one 152-byte record per preset, all of line "pl.a",
// component "top".
QByteArray xoverBlock(const QList<DevicePreset> &presets)
{
    // Collects Python tuples as text. The comma after the last one is valid in a Python list, and
    // with no presets the list is "[]", so the answer is just the four header bytes.
    QString tuples;
    for (const DevicePreset &p : presets)
        tuples += QStringLiteral("(%1, %2, b'%3'),").arg(p.bank).arg(p.index).arg(QLatin1String(p.presetId));
    // The "<" in the format turns padding off, so a record is 4 + 4 + 144 = 152 bytes. struct pads
    // the shorter strings with zero bytes to their field width.
    return QByteArray(4, '\0') +
           OstTest::pyBytes(
               QStringLiteral("b''.join(struct.pack('<BBBBHH16s24s16s24s16s24s24s', bank, i, 0, 2, "
                              "100, 2000, b'pl.a', b'Line', b'top', b'Top', pid, b'shown', b'dev') "
                              "for bank, i, pid in [%1])")
                   .arg(tuples));
}

class XoverUpload : public OstTest::UploadBench
{
protected:
    // Rows 0 to 5 crossover presets p0 to p5 of line "pl.a", component "top"; row 6 an amplifier preset.
    void makeLibrary(const QString &lineName = QStringLiteral("<b>Line</b>"))
    {
        // Vendor 4 and device type 176 are the values startAmp2 gives the device.
        makeProject(
            {{"vendor_id", 4}, {"device_type_id", 176}, {"model_id", 1}, {"model_name", "Lib <i>A</i>"}}, {});
        // The row names x0 to x5 differ from the preset ids p0 to p5 on purpose: SQL in a test
        // addresses a row by name, while matching with the device goes by id.
        for (int i = 0; i < 6; ++i)
            addPreset(QStringLiteral("x%1").arg(i), *xoverPreset(QStringLiteral("p%1").arg(i), lineName));
        addPreset(QStringLiteral("amp"), *repository.preset(6500));
    }
    std::unique_ptr<Ost::DPreset> xoverPreset(const QString &presetId, const QString &lineName)
    {
        // Starts from a stock crossover preset and overwrites its identity. Line id, component id
        // and preset id must equal the bytes xoverBlock packs, or no duplicate is found. The names
        // may differ: the device says "Line" and "shown" where the library says "<b>Line</b>" and
        // "Show p1".
        std::unique_ptr<Ost::DPreset> p = repository.preset(4000);
        const Ost::TIAddr meta{"device", "speaker-meta"};
        p->setValue(meta.child("product-line-id"), QStringLiteral("pl.a"));
        p->setValue(meta.child("product-line-name"), lineName);
        p->setValue(meta.child("speaker-component-id"), QStringLiteral("top"));
        p->setValue(meta.child("speaker-component-name"), QStringLiteral("Top"));
        p->setValue(meta.child("preset-id"), presetId);
        p->setValue(meta.child("preset-display-name"), QStringLiteral("Show ") + presetId);
        return p;
    }
    // The Amp2 with its crossover list read; the next crossover read answers `after`.
    void startAmp2(const QList<DevicePreset> &onDevice, const QList<DevicePreset> &after = {})
    {
        startDevice(OstTest::deviceEntry(176, 4, 0, 0x55, Firmware, Amp2Name), Ost::DdeList{QByteArray()}, {},
                    true);
        auto *amp2 = static_cast<Ost::PresetListSyncerAmp2 *>(device->presetListSyncer());
        // This answer serves the read below. The queue is replaced further down, so that the read
        // after an upload gets the other list.
        udp->messages().readQueue[ListMsg] = {xoverBlock(onDevice)};
        // The spy has to exist before the request goes out, or the signal could be missed.
        QSignalSpy read(amp2, &Ost::PresetListSyncerAmp2::retrievedXoverList);
        amp2->retrieveXoverList();
        ASSERT_TRUE(read.wait(20000));
        settle();
        // Confirms that each packed record was parsed; without it a malformed block would look
        // like a device free of duplicates.
        ASSERT_EQ(amp2->xoverList().totalPresetCount(), onDevice.size());
        udp->messages().readQueue[ListMsg] = {xoverBlock(after)};
        // Drops the requests made during setup, so that wire() in a test shows what the upload
        // itself sent.
        udp->messages().received.clear();
    }
    void uploadAll(std::shared_ptr<Tav::AbstractPresetDb> db)
    {
        ProjectDeviceUploader::uploadProjectAmp2(db, device.get(), parent.get());
        finish();
    }
};

// Ids foreign to the library on bank 0, indexes 0 and 1. New presets take the lowest free indexes
// of bank 0, so six of them go to 2 through 7.
const QList<DevicePreset> Elsewhere = {{0, 0, "q0"}, {0, 1, "q1"}};
// p1 and p3 are also in the library. Indexes 0 and 5 of bank 0 are taken, which leaves 1, 2, 3 and
// 4 for the new presets p0, p2, p4 and p5.
const QList<DevicePreset> TwoDuplicates = {{0, 0, "q0"}, {0, 5, "p1"}, {15, 7, "p3"}};

} // namespace

TEST_F(XoverUpload, DuplicatesResolvedByTheUser)
{
    struct Case
    {
        const char *what;
        QList<DevicePreset> onDevice;
        QString answer;
        // Expected writes in library order; "bN" is appended for a bank other than 0. Re-uploading
        // keeps a duplicate in its place: p0 to 1, p1 to 5, p2 to 2, p3 to 7 in bank 15, p4 to 3,
        // p5 to 4. An empty list means nothing is sent, and the checks below derive the other
        // counts from that.
        QStringList puts;
        bool dialog;
    };
    const Case cases[] = {
        {"no duplicates", Elsewhere, {}, {"put 2", "put 3", "put 4", "put 5", "put 6", "put 7"}, false},
        {"re-upload",
         TwoDuplicates,
         "reuploadButton",
         {"put 1", "put 5", "put 2", "put 7b15", "put 3", "put 4"},
         true},
        {"skip", TwoDuplicates, "skipButton", {"put 1", "put 2", "put 3", "put 4"}, true},
        {"cancel", TwoDuplicates, "cancelButton", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeLibrary();
        const std::shared_ptr<Tav::AbstractPresetDb> db = exportedDdd();
        startAmp2(c.onDevice);
        // The recorded dialogs outlive a case, so they are cleared before positions in the list
        // are checked.
        dialogs.shown.clear();
        dialogs.answers = QStringList{c.answer};
        // Created after the setup, so the counts cover the upload alone.
        OstTest::LogCapture log;
        uploadAll(db);

        const QStringList sent = wire();
        EXPECT_EQ(only(sent, "put"), c.puts);
        // The list is read again after sending, not after a cancel; the amplifier preset is never sent.
        EXPECT_EQ(only(sent, "xover?").size(), c.puts.isEmpty() ? 0 : 1);
        EXPECT_EQ(udp->messages().writes.value(PresetMsg).size(), c.puts.size());
        // Expected in the cancel case too, so the rows are sorted out before the user is asked.
        EXPECT_EQ(log.count("In DDD: Ignoring preset of type PTI6500 @ 6"), 1);
        if (!c.dialog) {
            EXPECT_EQ(dialogs.titles(), QStringList{"Upload Finished"});
            EXPECT_EQ(log.count("-> NEW"), 6);
            continue;
        }
        // What was sent is confirmed; a cancel sends nothing.
        ASSERT_EQ(dialogs.shown.size(), c.puts.isEmpty() ? 1 : 2);
        if (!c.puts.isEmpty()) {
            EXPECT_EQ(dialogs.shown.at(1).text, "The presets were uploaded to \"" + Amp2 + "\".");
            EXPECT_EQ(dialogs.shown.at(1).icon, QMessageBox::Information);
        }
        // The question comes first and the confirmation, if there is one, second.
        const auto &d = dialogs.shown.at(0);
        EXPECT_EQ(d.title, "Re-Upload Presets?");
        EXPECT_EQ(d.text, "The following presets are already installed on \"" + Amp2 + "\":");
        // As plain text the device name needs no escaping in the message, and its tags stay
        // visible.
        EXPECT_EQ(d.format, Qt::PlainText);
        // Four presets are new, so skipping the duplicates still leaves something to send.
        EXPECT_FALSE(dialogs.skipHidden);
        // These labels are rich text, so the line name is escaped inside them. The names come from
        // the library, not from the device's list, which would give "Line" and "shown".
        EXPECT_EQ(d.buttons, (QStringList{"&lt;b&gt;Line&lt;/b&gt;<br/><b>Top</b><br/><i>Show p1</i>",
                                          "&lt;b&gt;Line&lt;/b&gt;<br/><b>Top</b><br/><i>Show p3</i>"}));
        EXPECT_EQ(log.count("dups:2"), 1);
    }
}

TEST_F(XoverUpload, WholeLibraryOnTheDeviceAndSelectedRows)
{
    const char *const ids[] = {"p0", "p1", "p2", "p3", "p4", "p5"};
    // All six library presets, in bank 1 at the index equal to their row.
    QList<DevicePreset> all;
    for (int i = 0; i < 6; ++i)
        all << DevicePreset{1, i, ids[i]};
    makeLibrary();
    std::shared_ptr<Tav::AbstractPresetDb> db = exportedDdd();
    startAmp2(all);
    dialogs.answers = QStringList{"reuploadButton"};
    uploadAll(db);
    ASSERT_EQ(dialogs.titles().size(), 2);
    EXPECT_EQ(dialogs.titles().at(1), "Upload Finished");
    EXPECT_EQ(dialogs.shown.at(0).text, "This speaker library is already installed on \"" + Amp2 + "\":");
    // With no new preset, skipping would leave nothing to upload, so that choice is hidden.
    EXPECT_TRUE(dialogs.skipHidden);
    // Each preset returns to its own index in bank 1, although bank 0 is empty.
    EXPECT_EQ(only(wire(), "put"),
              (QStringList{"put 0b1", "put 1b1", "put 2b1", "put 3b1", "put 4b1", "put 5b1"}));

    // Rows 3 and 5 of a library whose p3 lies in bank 15: only that duplicate is asked about.
    startAmp2(TwoDuplicates);
    dialogs.shown.clear();
    dialogs.answers = QStringList{"reuploadButton"};
    OstTest::LogCapture log;
    // Row 6 is the amplifier preset and yields no write. p3 goes back to bank 15, and p5 gets
    // index 1, the lowest one free in bank 0.
    ProjectDeviceUploader::uploadPresets(db, {3, 5, 6}, device.get(), parent.get());
    finish();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.at(0).buttons.size(), 1);
    EXPECT_EQ(only(wire(), "put"), (QStringList{"put 7b15", "put 1"}));
    EXPECT_EQ(log.count("Upload presets QVector(3, 5, 6) to"), 1);
}

TEST_F(XoverUpload, RefusalsComeBeforeTheFirstRequest)
{
    // A preset of the library in a pre-installed bank refuses the whole upload.
    makeLibrary();
    std::shared_ptr<Tav::AbstractPresetDb> db = exportedDdd();
    // Bank 16 counts as pre-installed, while bank 15 in TwoDuplicates can be overwritten. p0 is an
    // ordinary duplicate, yet the refusal is the one dialog shown.
    startAmp2({{0, 0, "p0"}, {16, 2, "p4"}});
    {
        OstTest::LogCapture log;
        uploadAll(db);
        ASSERT_EQ(dialogs.titles(), QStringList{"Preset Library Upload Forbidden"});
        EXPECT_EQ(dialogs.shown.at(0).text,
                  "The preset library \"Lib <i>A</i>\" conflicts with pre-installed presets on \"" + Amp2 +
                      "\".");
        EXPECT_EQ(dialogs.shown.at(0).format, Qt::PlainText);
        EXPECT_EQ(log.count("Attempted upload conflicts with pre-installed presets"), 1);
    }
    EXPECT_TRUE(wire().isEmpty());
    // A selection that holds it too; one that does not goes ahead.
    dialogs.shown.clear();
    ProjectDeviceUploader::uploadPresets(db, {1, 4}, device.get(), parent.get());
    finish();
    ASSERT_EQ(dialogs.titles(), QStringList{"Preset Upload Forbidden"});
    EXPECT_EQ(dialogs.shown.at(0).text,
              "The selected presets conflicts with pre-installed presets on \"" + Amp2 + "\".");
    EXPECT_TRUE(wire().isEmpty());
    dialogs.shown.clear();
    dialogs.answers = QStringList{"reuploadButton"};
    // p0 is overwritten at index 0 and p1 takes the free index 1. The protected p4 does not matter
    // when it is not selected.
    ProjectDeviceUploader::uploadPresets(db, {0, 1}, device.get(), parent.get());
    finish();
    EXPECT_EQ(only(wire(), "put"), (QStringList{"put 0", "put 1"}));

    // Two rows with one key: the library is invalid.
    makeLibrary();
    // The line name differs from that of the first p2, but the ids are the same, and the key rests
    // on these.
    addPreset(QStringLiteral("again"), *xoverPreset(QStringLiteral("p2"), QStringLiteral("Line")));
    startAmp2(Elsewhere);
    dialogs.shown.clear();
    uploadAll(working());
    ASSERT_EQ(dialogs.titles(), QStringList{"Invalid DDD"});
    EXPECT_EQ(dialogs.shown.at(0).text,
              "The preset library \"Lib <i>A</i>\" is invalid, as it contains duplicate presets.");
    EXPECT_TRUE(wire().isEmpty());

    // The device's list cannot be read: the report of the state check, without a code to show.
    makeLibrary();
    startAmp2(Elsewhere);
    // After a deletion the upload does not rely on the list read earlier and asks the device
    // again. The deletion must settle before the rejection is set and the record cleared, so that
    // both concern the upload's own read.
    static_cast<Ost::PresetListSyncerAmp2 *>(device->presetListSyncer())->deletePreset({0, 0, 0}, true, 255);
    settle();
    udp->messages().received.clear();
    udp->messages().rejections[ListMsg] = 4;
    dialogs.shown.clear();
    uploadAll(working());
    ASSERT_EQ(dialogs.titles(), QStringList{"Failed Uploading Project"});
    EXPECT_EQ(dialogs.shown.at(0).text, "Failed to check device state before upload on " + Amp2 +
                                            ": The request was rejected by device.");
    EXPECT_EQ(wire(), QStringList{"xover?"});
}

TEST_F(XoverUpload, UnparsableRowsAndAFailedReread)
{
    // A row that does not parse is no part of the library and is not sent.
    makeLibrary();
    // Written straight into the database, so the project has to refresh its models to notice. x2
    // is row 2, preset p2.
    sqlite("UPDATE presets SET xml = 'broken' WHERE name = 'x2';");
    project->refreshModels();
    startAmp2(Elsewhere);
    // Set after startAmp2, whose own read must succeed; the read that follows the upload is the
    // one rejected.
    udp->messages().rejections[ListMsg] = 4;
    OstTest::LogCapture log;
    uploadAll(working());
    // Five presets fill 2 through 6: the skipped row leaves no gap in the indexes.
    EXPECT_EQ(only(wire(), "put"), (QStringList{"put 2", "put 3", "put 4", "put 5", "put 6"}));
    EXPECT_EQ(log.count("In DDD: Ignoring unparsable preset @ 2"), 1);
    // The re-read was rejected: the report after the upload.
    ASSERT_EQ(dialogs.titles(), QStringList{"Error After Uploading Project"});
    EXPECT_EQ(dialogs.shown.at(0).text, "Refreshing preset list failed after uploading the project to \"" +
                                            Amp2 + "\": The request was rejected by device (Code 4).");
}
