// The project's flash image built by the real srec_cat and written by the real flashrom into a dummy chip,
// with tool wrappers that the tool locator finds in the test's folder; the image is checked byte by byte in
// Python.

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/designer/chosehwversiondialog.h"
#include "ui/designer/flashlogbox.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/toollocator.h"
#include "ui/kit/quitguard.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

// SetUp writes a valid loader under each of these names, so a test that needs a missing or broken
// one has to remove or overwrite it first.
const QStringList allLoaders{"kyr_v1.0.ldr", "kyr_v4.0.ldr", "murn_v1.0.ldr", "murn_v2.0.ldr"};

// Writes an executable shell script and replaces an earlier one of that name. The body comes
// without the interpreter line, which is added here.
void writeScript(const QString &path, const QString &body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body.toUtf8());
    // Closing flushes the text before the file can be run. The owner's execute right set next is
    // essential, because the locator passes over a file that cannot run.
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Returns one entry per line, which for the wrappers' records means one per argument; a file that
// cannot be opened gives an empty list.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The final line break leaves an empty last piece: "a\nb\n" splits into a, b and an empty
    // string, and only a and b are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A missing file and an empty one both give an empty array, so callers check the size or the
// existence as well.
QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test a folder for tools and loaders, a temporary folder of its own and helpers that
// run an export and look at what srec_cat was told. Tests call makeManager() before useLocator(),
// since the locator is set on the manager.
class FlashTest : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        ASSERT_TRUE(tools.isValid());
        args = tools.filePath(QStringLiteral("args.txt"));
        // Temporary folders of the code under test go to a folder of this test alone.
        temp = files.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        m_oldTemp = qgetenv("TMPDIR");
        // From here on temporary folders are created below temp, so tempEntries() shows what an
        // export leaves behind. The tools folder was made with the fixture, before this, and does
        // not appear there.
        qputenv("TMPDIR", temp.toLocal8Bit());
        // A loader of 0x100 bytes 0x5a at address 0, as an Intel-hex file.
        for (const QString &name : allLoaders)
            ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/srec_cat"),
                                        {"-generate", "0", "0x100", "-constant", "0x5a", "-o",
                                         tools.filePath(name), "-intel"}),
                      0);
    }
    void TearDown() override
    {
        // The manager goes while TMPDIR still points to the test's folder and before the base
        // class takes down what it works on.
        presets.reset();
        qputenv("TMPDIR", m_oldTemp);
        DesignerTest::TearDown();
    }
    QStringList tempEntries() const { return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    // The tools folder is searched first, then the map from tool name to absolute path. With the
    // default empty map a test cannot fall back on a system tool unnoticed.
    void useLocator(const QMap<QString, QString> &system = {})
    {
        presets->setToolLocator(ToolLocator(tools.path(), system));
    }
    // srec_cat in the tools folder: records its arguments, then runs the system's.
    void wrapImageTool()
    {
        // The record is overwritten by each run and thus describes the last one. "$@" keeps
        // arguments with spaces whole, and exec makes the exit code and the output those of the
        // real tool. arg() fills in %1 and leaves printf's %s alone.
        writeScript(
            tools.filePath(QStringLiteral("srec_cat")),
            QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexec /usr/bin/srec_cat \"$@\"\n").arg(args));
    }
    // Counters instead of flags, so that a callback which runs twice is noticed.
    struct Outcome
    {
        int successes = 0;
        int failures = 0;
        QString reason; // of the last failure
    };
    // The callbacks write to a local variable, so this helper suits only exports that finish
    // within the call. An export that waits for a pending preset write reports later and needs
    // variables that outlive it.
    Outcome exportImage(const QString &path, int hardwareVersion)
    {
        Outcome outcome;
        presets->exportFlashImage(
            path, hardwareVersion, [&outcome] { ++outcome.successes; },
            [&outcome](const QString &reason) {
                ++outcome.failures;
                outcome.reason = reason;
            });
        return outcome;
    }
    // The preset rows of the project as the converter writes them, into the files folder.
    QStringList rowImages()
    {
        QStringList paths;
        // Uses the same converter factory for the expected bytes; the returned paths are in row
        // order, which is also the order of the slots in the image.
        const std::unique_ptr<Ost::BinaryConverter> converter =
            Ost::makeBinaryConverter(&OstTest::builtInRepository());
        for (int row = 0; row < presets->presetList()->presetRowCount(); ++row) {
            const QString path = files.filePath(QStringLiteral("row%1.bin").arg(row));
            EXPECT_TRUE(converter->exportPresetToFile(*presets->presetList()->cachedPreset(row), path));
            paths << path;
        }
        return paths;
    }
    // The folder srec_cat found its preset files in, from the recorded arguments.
    QString presetFolderOfLastRun() const
    {
        const QStringList recorded = fileLines(args);
        // The arguments begin with the loader, "-intel" and the first preset file, so entry 2 lies
        // in the wanted folder. That holds only for a project with presets; with fewer than three
        // entries the result is empty.
        return recorded.size() > 2 ? QFileInfo(recorded.at(2)).absolutePath() : QString();
    }

    QTemporaryDir tools;
    QString args;
    QString temp;

private:
    QByteArray m_oldTemp;
};

TEST_F(FlashTest, ImageOfThreePresetsForTheFirstHardware)
{
    makeManager(141);
    presets->addUnnamedPreset();
    presets->addUnnamedPreset();
    // A new manager starts with one preset, and two were added.
    ASSERT_EQ(presets->presetCount(), 3);
    wrapImageTool();
    useLocator();
    const QString image = files.filePath(QStringLiteral("project.flash"));
    const Outcome outcome = exportImage(image, 0);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);

    const QString folder = presetFolderOfLastRun();
    ASSERT_TRUE(folder.startsWith(temp)) << folder.toStdString();
    // The folder with the preset files is gone once the export returns; the recorded arguments are
    // what is left to show where it was.
    EXPECT_EQ(tempEntries(), QStringList());
    const QString t = folder + QLatin1Char('/');
    // The first slot starts at 65536 = 0x10000 and each takes 0x4000, which gives 81920 and 98304
    // for the next two. The third ends at 0x18000 + 0x4000 = 0x1c000, where the 0xff filling
    // begins, and that runs up to 0x200000, the full 2 MiB.
    EXPECT_EQ(fileLines(args), (QStringList{tools.filePath("kyr_v1.0.ldr"),
                                            "-intel",
                                            t + "0.preset",
                                            "-binary",
                                            "-bit-reverse",
                                            "-offset",
                                            "65536",
                                            t + "1.preset",
                                            "-binary",
                                            "-bit-reverse",
                                            "-offset",
                                            "81920",
                                            t + "2.preset",
                                            "-binary",
                                            "-bit-reverse",
                                            "-offset",
                                            "98304",
                                            "-fill",
                                            "0xff",
                                            "0x1c000",
                                            "0x200000",
                                            "-o",
                                            image,
                                            "-binary"}));

    // Each slot holds its preset bit-reversed, padded with 0x00; 0xff from the end of the last slot.
    const QStringList rows = rowImages();
    QProcess python;
    // The arguments after the image are the preset files in slot order, so file i is expected at
    // 0x10000 + i * 0x4000. A failed assert ends Python with a non-zero code and leaves its
    // traceback on the error output, which the last check prints.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c",
                  "import sys\n"
                  "rev = lambda b: int('{:08b}'.format(b)[::-1], 2)\n"
                  "assert rev(0x01) == 0x80 and rev(0x12) == 0x48\n"
                  "img = open(sys.argv[1], 'rb').read()\n"
                  "assert len(img) == 2097152, len(img)\n"
                  "assert img[:0x100] == b'\\x5a' * 0x100\n"
                  "for i, p in enumerate(sys.argv[2:]):\n"
                  "    data = open(p, 'rb').read()\n"
                  "    off = 0x10000 + i * 0x4000\n"
                  "    assert 0 < len(data) <= 0x4000, len(data)\n"
                  "    assert img[off:off + len(data)] == bytes(rev(b) for b in data), i\n"
                  "    assert img[off + len(data):off + 0x4000] == bytes(0x4000 - len(data)), i\n"
                  "assert img[0x1c000:] == b'\\xff' * (0x200000 - 0x1c000)\n",
                  image, rows.at(0), rows.at(1), rows.at(2)});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Reads the layout from the arguments of srec_cat: which loader comes first, where the presets
// start, and where the filling begins and ends.
TEST_F(FlashTest, LoaderLayoutAndFlashSizeByDeviceTypeAndHardware)
{
    struct Case
    {
        int deviceType;
        int hardwareVersion;
        // When false, the only preset is removed, so no offset is passed and the filling starts
        // where the first slot would have been.
        bool keepPresets;
        const char *loader;
        QStringList offsets;
        const char *fillStart;
        const char *fillEnd;
        bool murnSizeLogged;
    };
    // For type 141 the hardware version decides: 0 takes the v1.0 loader and slots from 0x10000, 1
    // takes the v4.0 loader and slots from 0x20000. Types 64 and 65 get their loader by type,
    // which is why they are paired with versions 1 and 0. 131072 is 0x20000, and a slot there is
    // 0x8000 long, so one preset ends at 0x28000.
    const Case cases[] = {
        {64, 1, true, "murn_v1.0.ldr", {"65536"}, "0x14000", "0x40000", true},
        {65, 0, true, "murn_v2.0.ldr", {"131072"}, "0x28000", "0x200000", false},
        {141, 1, true, "kyr_v4.0.ldr", {"131072"}, "0x28000", "0x200000", false},
        {141, 0, false, "kyr_v1.0.ldr", {}, "0x10000", "0x200000", false},
        {141, 1, false, "kyr_v4.0.ldr", {}, "0x20000", "0x200000", false},
    };
    wrapImageTool();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceType);
        SCOPED_TRACE(c.hardwareVersion);
        // The old manager has to go before the device type changes in the database; the new one is
        // then made for the new type.
        presets.reset();
        database->setDeviceTypeId(c.deviceType);
        makeManager(c.deviceType);
        presets->clearProject();
        ASSERT_EQ(presets->presetCount(), 1);
        if (!c.keepPresets)
            presets->removePreset(0);
        useLocator();
        // Without this, a case that never started the tool would be judged by the arguments of the
        // case before.
        QFile::remove(args);
        // A fresh capture per case, so that the count below starts at zero.
        OstTest::LogCapture log;
        const QString image = files.filePath(QStringLiteral("x.flash"));
        const Outcome outcome = exportImage(image, c.hardwareVersion);
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
        const QStringList recorded = fileLines(args);
        ASSERT_GE(recorded.size(), 2);
        EXPECT_EQ(recorded.at(0), tools.filePath(QString::fromLatin1(c.loader)));
        QStringList offsets;
        // Collects the value behind each "-offset"; the bound keeps i + 1 inside the list.
        for (int i = 0; i + 1 < recorded.size(); ++i)
            if (recorded.at(i) == QLatin1String("-offset"))
                offsets << recorded.at(i + 1);
        EXPECT_EQ(offsets, c.offsets);
        // The filling and the target are the last seven arguments however many presets come before
        // them.
        EXPECT_EQ(recorded.mid(recorded.size() - 7),
                  (QStringList{"-fill", "0xff", c.fillStart, c.fillEnd, "-o", image, "-binary"}));
        EXPECT_EQ(log.count(QStringLiteral("Assuming flash size 2 MBit for MURN1 device")),
                  c.murnSizeLogged ? 1 : 0);
        // Base 16 accepts the 0x prefix: "0x40000" gives 262144 bytes, which is the 2 MBit of the
        // log message.
        EXPECT_EQ(QFileInfo(image).size(), QString::fromLatin1(c.fillEnd).toLongLong(nullptr, 16));
    }
}

// Goes through the failures one after another on the same manager. Each step relies on the damage
// done, or repaired, by the one before, so their order matters.
TEST_F(FlashTest, ImageFailuresStopBeforeOrAfterTheToolAndLeaveNoPresetFiles)
{
    makeManager(141);
    wrapImageTool();
    useLocator();
    const QString image = files.filePath(QStringLiteral("project.flash"));

    // A loader that srec_cat cannot read makes it fail.
    writeScript(tools.filePath(QStringLiteral("kyr_v4.0.ldr")), QStringLiteral("not Intel hex\n"));
    Outcome outcome = exportImage(image, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
    // Every failure says why, the tool's in its own words.
    EXPECT_TRUE(outcome.reason.startsWith(QStringLiteral("srec_cat failed: srec_cat: ")))
        << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.contains(tools.filePath(QStringLiteral("kyr_v4.0.ldr"))))
        << outcome.reason.toStdString();
    // The recorded arguments prove that the tool ran and that the preset files existed; the next
    // check shows that they were removed in spite of the failure.
    ASSERT_TRUE(presetFolderOfLastRun().startsWith(temp));
    EXPECT_EQ(tempEntries(), QStringList());

    // A missing loader is found before the tool starts, and named with its folder.
    ASSERT_TRUE(QFile::remove(tools.filePath(QStringLiteral("kyr_v4.0.ldr"))));
    // An empty string means that the loader is there: the one for version 0 is untouched, only
    // that for version 1 was removed.
    EXPECT_EQ(presets->missingFlashLoader(0), QString());
    const QString missing =
        QStringLiteral("The boot loader file \"kyr_v4.0.ldr\" was not found in \"%1\". Flash images need "
                       "the loader files that come with an installation of the program.")
            .arg(tools.path());
    EXPECT_EQ(presets->missingFlashLoader(1), missing);
    // A folder of that name is no loader either.
    ASSERT_TRUE(QDir(tools.path()).mkdir(QStringLiteral("kyr_v4.0.ldr")));
    EXPECT_EQ(presets->missingFlashLoader(1), missing);
    // Removed so that its absence after the export proves that the wrapper was not started.
    QFile::remove(args);
    outcome = exportImage(image, 1);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.reason, missing);
    EXPECT_FALSE(QFileInfo::exists(args));

    // A row whose FIR does not fit its family's record: the tool never starts.
    std::unique_ptr<Ost::DPreset> tooLong = presets->presetAt(0, true);
    // 65536 taps are more than the record can hold, so the conversion of this row fails.
    ASSERT_TRUE(tooLong->setValue(Ost::TIAddr{"device", "output", 0, "fir"},
                                  QVariant::fromValue(Ost::FloatVector(65536, 0.5f))));
    // insertPreset fills the empty row appended here and adds none itself, so the count below is 2
    // and the long preset is row 1.
    ASSERT_TRUE(presets->presetList()->appendEmptyRow());
    ASSERT_TRUE(presets->presetList()->insertPreset(QStringLiteral("long"), *tooLong));
    ASSERT_EQ(presets->presetList()->presetRowCount(), 2);
    QFile::remove(args);
    outcome = exportImage(image, 0);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(
        outcome.reason.startsWith(QStringLiteral("A preset could not be converted for the flash image: ")))
        << outcome.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(args));
    EXPECT_EQ(tempEntries(), QStringList());

    // A target that cannot be written.
    presets->removePreset(1);
    // The long preset has been removed, so the conversion succeeds again and srec_cat gets as far
    // as the target. Nothing can be created below project.flash, as that is not a folder.
    outcome = exportImage(image + QStringLiteral("/below.flash"), 0);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(outcome.reason.startsWith(QStringLiteral("srec_cat failed: ")))
        << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("below.flash"))) << outcome.reason.toStdString();

    // No srec_cat anywhere: where it was looked for.
    QFile::remove(tools.filePath(QStringLiteral("srec_cat")));
    // The system path leads nowhere as well, so both places must be named in the message.
    useLocator({{QStringLiteral("srec_cat"), files.filePath(QStringLiteral("nowhere/srec_cat"))}});
    outcome = exportImage(image, 0);
    EXPECT_EQ(outcome.failures, 1);
    // The start and the end of the message are compared; between them stands the system's own
    // reason, which is left open.
    EXPECT_TRUE(outcome.reason.startsWith(QStringLiteral("Failed to start srec_cat: ")))
        << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.endsWith(QStringLiteral(". It was looked for at \"%1\" and \"%2\".")
                                            .arg(tools.filePath(QStringLiteral("srec_cat")),
                                                 files.filePath(QStringLiteral("nowhere/srec_cat")))))
        << outcome.reason.toStdString();
    EXPECT_EQ(tempEntries(), QStringList());
}

// Runs the whole way from the project to the chip through the log box. The chip is a file that
// flashrom's dummy programmer keeps, so the written content can be compared.
class FlashingTest : public FlashTest
{
protected:
    void SetUp() override
    {
        FlashTest::SetUp();
        makeManager(141);
        chip = files.filePath(QStringLiteral("chip.bin"));
    }
    // flashrom in the tools folder with the dummy programmer in place of the one it was given.
    void wrapFlashTool()
    {
        // %1 is the chip file and %2 the record. The script ends with code 3 unless the call
        // begins with exactly the expected programmer; it then drops those two arguments and
        // passes the rest on to the real flashrom. The dummy's size of 2097152 equals the 0x200000
        // bytes of the image.
        writeScript(
            tools.filePath(QStringLiteral("flashrom")),
            QStringLiteral("printf '%s\\n' \"$@\" > '%2'\n"
                           "[ \"$1\" = -p ] && [ \"$2\" = 'ft2232_spi:type=2232H,divisor=8' ] || exit 3\n"
                           "shift 2\n"
                           "exec /usr/sbin/flashrom -p dummy:emulate=VARIABLE_SIZE,size=2097152,"
                           "image='%1' \"$@\"\n")
                .arg(chip, args));
    }
    struct Run
    {
        QString log;
        QString button;
        // A list, so that a second end of the same run would be seen.
        QList<int> codes;
    };
    // Runs the box to its end; clicks the button once the run ended, or, with cancelOn, when the log shows
    // it.
    Run runBox(const QString &cancelOn = {})
    {
        Run run;
        // Version 0 is the hardware that takes kyr_v1.0.ldr, the loader the tests below remove or
        // replace.
        FlashLogBox box(presets.get(), 0);
        // The box has a single button: it cancels while the run goes on and closes the box
        // afterwards.
        auto *button = box.findChild<QPushButton *>();
        auto *log = box.findChild<QPlainTextEdit *>();
        // Connected before exec(), which starts the run. The click is posted with a zero timer, so
        // that the box has handled the same signal and turned its button into "Close" by then.
        QObject::connect(presets.get(), &PresetManager::flashProjectFinished, &box, [&](int code) {
            run.codes << code;
            QTimer::singleShot(0, button, &QPushButton::click);
        });
        if (!cancelOn.isEmpty())
            QObject::connect(presets.get(), &PresetManager::logOutputAvailable, &box,
                             [&, button](const QString &text) {
                                 // Posted as well, so that the tool is not stopped from within the
                                 // handling of its own output.
                                 if (text.contains(cancelOn))
                                     QTimer::singleShot(0, button, &QPushButton::click);
                             });
        // Only a guard against a hang.
        QTimer::singleShot(120000, &box, &QDialog::reject);
        // Blocks in an event loop of its own until the button closes the box.
        box.exec();
        QCoreApplication::processEvents();
        // Read while the box still exists, since the log and the button are its children.
        run.log = log->toPlainText();
        run.button = button->text();
        return run;
    }

    QString chip;
};

TEST_F(FlashingTest, WritesTheImageIntoTheChip)
{
    wrapFlashTool();
    // srec_cat comes from the system here, while flashrom is found in the tools folder first and
    // is therefore the wrapper.
    useLocator(ToolLocator::defaultSystemTools());
    const Run run = runBox();
    EXPECT_EQ(run.codes, QList<int>{0});
    EXPECT_TRUE(run.log.startsWith(QStringLiteral("Starting to flash device...")))
        << run.log.toStdString();
    // Printed by flashrom itself after it has read the chip back.
    EXPECT_TRUE(run.log.contains(QStringLiteral("VERIFIED."))) << run.log.toStdString();
    EXPECT_TRUE(run.log.endsWith(QStringLiteral("\nFlash finished successfully.")))
        << run.log.toStdString();
    EXPECT_EQ(run.button, QStringLiteral("Close"));
    const QByteArray written = fileContent(chip);
    EXPECT_EQ(written.size(), 2097152);
    const QStringList recorded = fileLines(args);
    // The programmer option with its value, the two flags and the image path.
    ASSERT_EQ(recorded.size(), 5);
    EXPECT_EQ(recorded.mid(0, 4), (QStringList{"-p", "ft2232_spi:type=2232H,divisor=8", "-f", "-w"}));
    EXPECT_EQ(QFileInfo(recorded.at(4)).fileName(), QStringLiteral("project.flash"));
    EXPECT_TRUE(recorded.at(4).startsWith(temp));
    // The image still lies in the temporary folder at this point. The size check above rules out
    // that two empty arrays are being compared.
    EXPECT_EQ(written, fileContent(recorded.at(4)));
}

// Each way of failing must report its code a single time and leave the box with "Close": a tool
// that ends with an error passes its own code on, one that does not start or crashes gives -1.
TEST_F(FlashingTest, FailuresEndTheRunOnce)
{
    struct Case
    {
        const char *name;
        const char *script; // null: no flashrom in the folder, nor in the system
        bool systemTools;
        int code;
        const char *logEnd;
    };
    // The first case runs the system's flashrom with the real programmer option and no such device
    // attached. Codes are printed in hexadecimal, so 255 appears as ff. "%1" stands for the path
    // in the tools folder and is filled in below.
    const Case cases[] = {
        {"no programmer attached", nullptr, true, 1, "Flash exited with error code 1."},
        {"exit 255", "echo bad\nexit 255\n", false, 255, "Flash exited with error code ff."},
        {"missing tool", nullptr, false, -1, ". It was looked for at \"%1\".\nFailed to flash device."},
        {"crash", "echo going\nkill -SEGV $$\n", false, -1, "going\n\nFailed to flash device."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the script of the case before, which would otherwise be found first.
        QFile::remove(tools.filePath(QStringLiteral("flashrom")));
        if (c.script)
            writeScript(tools.filePath(QStringLiteral("flashrom")), QString::fromLatin1(c.script));
        // The smaller map still names srec_cat, so the image is built and flashrom alone is
        // missing.
        useLocator(c.systemTools ? ToolLocator::defaultSystemTools()
                                 : QMap<QString, QString>{{"srec_cat", "/usr/bin/srec_cat"}});
        const Run run = runBox();
        EXPECT_EQ(run.codes, QList<int>{c.code});
        EXPECT_TRUE(run.log.contains(QString::fromLatin1(c.logEnd).replace(
            QStringLiteral("%1"), tools.filePath(QStringLiteral("flashrom")))))
            << run.log.toStdString();
        if (!c.script && !c.systemTools)
            EXPECT_TRUE(run.log.startsWith(QStringLiteral("Failed to start flashrom: ")))
                << run.log.toStdString();
        EXPECT_EQ(run.button, QStringLiteral("Close"));
    }
    // In this text the code is right-aligned in eight characters, seven spaces and a 1 or six
    // spaces and ff, whereas the log prints it without padding.
    EXPECT_TRUE(FlashLogBox::outcomeText(1).startsWith(
        QStringLiteral("<b>Flash exited with error code        1.</b>")));
    EXPECT_TRUE(FlashLogBox::outcomeText(255).startsWith(
        QStringLiteral("<b>Flash exited with error code       ff.</b>")));
    EXPECT_TRUE(FlashLogBox::outcomeText(1).contains(QStringLiteral("inside the System Manager window.")));
    EXPECT_EQ(FlashLogBox::outcomeText(-1), QStringLiteral("<b>Failed to flash device."));
}

TEST_F(FlashingTest, ImageFailureAndCancel)
{
    // No loader: srec_cat fails and flashrom never starts.
    writeScript(tools.filePath(QStringLiteral("flashrom")), QStringLiteral("touch '%1'\n").arg(chip));
    // The flashrom script above would create the chip file, so the missing file at the end of this
    // part proves that it was not started.
    ASSERT_TRUE(QFile::remove(tools.filePath(QStringLiteral("kyr_v1.0.ldr"))));
    useLocator(ToolLocator::defaultSystemTools());
    Run run = runBox();
    EXPECT_EQ(run.codes, QList<int>{-1});
    // The first sentence comes from the check for the loader before the image is built; the
    // reason, the abort and the outcome each have a line of their own.
    EXPECT_EQ(run.log,
              QStringLiteral(
                  "The boot loader file \"kyr_v1.0.ldr\" was not found in \"%1\". Flash "
                  "images need the loader files that come with an installation of the "
                  "program.\nGenerating the flash image failed; flashing aborted.\nFailed to flash device.")
                  .arg(tools.path()));
    EXPECT_FALSE(QFileInfo::exists(chip));

    // Cancel kills the running tool; its end is reported once, as a failure.
    presets->abortFlashing();
    // exec replaces the shell by sleep, so killing the tool's process stops the sleeper itself. It
    // would sleep longer than the guard in runBox allows, so the run ends in time only if
    // cancelling works.
    writeScript(tools.filePath(QStringLiteral("flashrom")),
                QStringLiteral("echo sleeping\nexec sleep 300\n"));
    // Puts back the loader removed above, so that this run gets as far as flashrom.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/srec_cat"),
                                {"-generate", "0", "0x10", "-constant", "0", "-o",
                                 tools.filePath("kyr_v1.0.ldr"), "-intel"}),
              0);
    // The word is printed by the script, so the click comes when the tool is certainly running.
    run = runBox(QStringLiteral("sleeping"));
    EXPECT_EQ(run.codes, QList<int>{-1});
    EXPECT_TRUE(run.log.endsWith(QStringLiteral("sleeping\n\nFailed to flash device.")))
        << run.log.toStdString();
    EXPECT_EQ(run.button, QStringLiteral("Close"));
}

TEST(ToolLocator, OwnFolderFirstThenTheSystemsAbsolutePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made while the folder is still empty and asked again after files were added: the search
    // takes place on each call and not in the constructor.
    const ToolLocator empty(dir.path(), ToolLocator::defaultSystemTools());
    EXPECT_EQ(empty.toolPath(QStringLiteral("srec_cat")), QStringLiteral("/usr/bin/srec_cat"));
    EXPECT_EQ(empty.toolPath(QStringLiteral("flashrom")), QStringLiteral("/usr/sbin/flashrom"));
    // The loader path is returned although no such file exists; finding out whether it is there is
    // left to the caller. An empty name gives an empty path and not the folder.
    EXPECT_EQ(empty.loaderPath(QStringLiteral("kyr_v1.0.ldr")), dir.filePath(QStringLiteral("kyr_v1.0.ldr")));
    EXPECT_EQ(empty.loaderPath(QString()), QString());

    // A tool in the folder wins; a file there that cannot run does not.
    writeScript(dir.filePath(QStringLiteral("flashrom")), QStringLiteral("exit 0\n"));
    // Created without the right to execute, so the locator has to go on to the system's srec_cat.
    QFile plain(dir.filePath(QStringLiteral("srec_cat")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(empty.toolPath(QStringLiteral("flashrom")), dir.filePath(QStringLiteral("flashrom")));
    EXPECT_EQ(empty.toolPath(QStringLiteral("srec_cat")), QStringLiteral("/usr/bin/srec_cat"));
    // Found nowhere: the path in the folder, which does not start.
    EXPECT_EQ(ToolLocator(dir.path(), {}).toolPath(QStringLiteral("nothere")), dir.filePath("nothere"));
}

TEST(ChoseHwVersionDialog, FormAndChoice)
{
    ChoseHwVersionDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ChoseHwVersionDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose Hardware Version..."));
    auto *v1 = dialog.findChild<QRadioButton *>(QStringLiteral("v1Button"));
    auto *v4 = dialog.findChild<QRadioButton *>(QStringLiteral("v4Button"));
    ASSERT_TRUE(v1 && v4);
    EXPECT_EQ(v1->text(), QStringLiteral("Kyr DSP v1..v3"));
    EXPECT_EQ(v4->text(), QStringLiteral("Kyr DSP v4"));
    // The older hardware is preselected, so accepting the dialog unchanged means that isV4() is
    // false.
    EXPECT_TRUE(v1->isChecked());
    EXPECT_FALSE(dialog.isV4());
    v4->setChecked(true);
    EXPECT_TRUE(dialog.isV4());
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(buttons);
    // The dialog is never executed; the click alone must set the result.
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace

// Two runs in a row: one that the user tries to leave while the chip is being written, and one
// cancelled while the image still waits for the working preset.
TEST_F(FlashingTest, TheBoxStaysWhileFlashingAndACancelBeforeTheToolStartsWritesNothing)
{
    wrapFlashTool();
    useLocator(ToolLocator::defaultSystemTools());
    {
        // Escape and a close request while flashrom writes leave the box up until it shows the outcome.
        FlashLogBox box(presets.get(), 0);
        auto *button = box.findChild<QPushButton *>();
        bool shownAfterEscape = false;
        // The keys are posted with a zero timer, so they arrive after the handling of the log text
        // and while the tool is at work.
        QObject::connect(presets.get(), &PresetManager::logOutputAvailable, &box, [&](const QString &text) {
            if (text.contains(QStringLiteral("Starting to flash device...")))
                QTimer::singleShot(0, &box, [&] {
                    QTest::keyClick(&box, Qt::Key_Escape);
                    box.close();
                    // Read directly after both attempts, so a box hidden by either of them would
                    // be noticed.
                    shownAfterEscape = box.isVisible();
                });
        });
        QObject::connect(presets.get(), &PresetManager::flashProjectFinished, &box,
                         [button] { QTimer::singleShot(0, button, &QPushButton::click); });
        box.exec();
        EXPECT_TRUE(shownAfterEscape);
        EXPECT_TRUE(box.findChild<QPlainTextEdit *>()->toPlainText().endsWith(
            QStringLiteral("\nFlash finished successfully.")));
        EXPECT_EQ(fileContent(chip).size(), 2097152);
    }

    // Cancel while the image waits for the working preset's write: flashrom never runs.
    ASSERT_TRUE(QFile::remove(chip));
    // Both files were left by the first run; with them gone, their absence at the end speaks for
    // the second run alone.
    ASSERT_TRUE(QFile::remove(args));
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    // Must be set before the edit: the edit makes the preset dirty, its write waits for the FIRs,
    // and the image waits for the write.
    sim->complete = false;
    presets->workingPreset()->setValue(Ost::TIAddr{"device", "output", 0}.child("extgain"), 3.0);
    OstTest::LogCapture capture;
    FlashLogBox box(presets.get(), 0);
    auto *button = box.findChild<QPushButton *>();
    QList<int> codes;
    QObject::connect(presets.get(), &PresetManager::flashProjectFinished, &box, [&](int code) {
        codes << code;
        QTimer::singleShot(0, button, &QPushButton::click);
    });
    // The order matters: the run is cancelled first and the FIRs are finished afterwards, so the
    // write goes through when the run has already ended and must not start flashrom.
    QTimer::singleShot(0, button, [this, button] {
        button->click();
        sim->finish();
    });
    box.exec();
    EXPECT_EQ(codes, QList<int>{-1});
    EXPECT_FALSE(QFileInfo::exists(chip));
    EXPECT_FALSE(QFileInfo::exists(args));
    EXPECT_EQ(
        box.findChild<QPlainTextEdit *>()->toPlainText(),
        QStringLiteral("Flashing cancelled: nothing was written to the module.\nFailed to flash device."));
    EXPECT_EQ(capture.count(QStringLiteral("Flashing cancelled before flashrom started.")), 1);
}

// A quit asked while flashrom writes (a window close, a termination signal) waits for the end of the write,
// and the box says so. The tool runs outside the program's process group, which a Ctrl+C at its terminal
// reaches, and a closed output pipe does not kill it.
TEST_F(FlashingTest, AQuitWhileFlashingWaitsForTheWrite)
{
    // Receives two lines from the script: its process group and its mask of ignored signals.
    const QString shell = tools.filePath(QStringLiteral("shell.txt"));
    // The shell reports on itself by $$ and then becomes flashrom through exec. The process, its
    // group and its ignored signals stay the same, so the record holds for the real tool.
    writeScript(tools.filePath(QStringLiteral("flashrom")),
                QStringLiteral(
                    "ps -o pgid= -p $$ > '%1'\n"
                    "grep '^SigIgn:' /proc/$$/status >> '%1'\n"
                    "shift 2\n"
                    "exec /usr/sbin/flashrom -p dummy:emulate=VARIABLE_SIZE,size=2097152,image='%2' \"$@\"\n")
                    .arg(shell, chip));
    useLocator(ToolLocator::defaultSystemTools());
    FlashLogBox box(presets.get(), 0);
    auto *button = box.findChild<QPushButton *>();
    QList<int> codes;
    // A copy of the codes at the moment the quit is let through. It must already hold the 0 of the
    // finished run, otherwise the quit did not wait.
    QList<int> codesAtQuit;
    int quits = 0;
    QObject::connect(presets.get(), &PresetManager::flashProjectFinished, &box,
                     [&](int code) { codes << code; });
    QObject::connect(presets.get(), &PresetManager::logOutputAvailable, &box, [&](const QString &text) {
        if (!text.contains(QStringLiteral("Starting to flash device...")))
            return;
        // Asked for while the guard is active, so the function is kept and called once flashing
        // has ended. Its click is also what closes the box, since the handler of the finished
        // signal here only notes the code.
        OstGui::QuitGuard::quitWhenUnguarded([&] {
            ++quits;
            codesAtQuit = codes;
            button->click();
        });
        // One quit at a time: a second request meanwhile is dropped.
        OstGui::QuitGuard::quitWhenUnguarded([&] { ++quits; });
    });
    // Only a guard against a hang.
    QTimer::singleShot(120000, &box, [&box] { box.done(QDialog::Rejected); });
    box.exec();

    // The first request ran once and the second never did.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(codesAtQuit, QList<int>{0});
    const QString log = box.findChild<QPlainTextEdit *>()->toPlainText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Starting to flash device...\nThe program ends once flashing has finished.\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("VERIFIED."))) << log.toStdString();
    EXPECT_EQ(fileContent(chip).size(), 2097152);

    const QStringList recorded = fileLines(shell);
    ASSERT_EQ(recorded.size(), 2);
    // ps pads the number with spaces, hence trimmed(). A different group means that a Ctrl+C for
    // the test's own group does not reach the tool.
    EXPECT_NE(recorded.at(0).trimmed().toLongLong(), qint64(::getpgrp()));
    // The line reads "SigIgn:", a tab and a hexadecimal mask in which signal n has bit n - 1.
    // SIGPIPE is 13 on Linux, so the bit looked for is 0x1000.
    const qulonglong ignored = recorded.at(1).section(QLatin1Char('\t'), 1).toULongLong(nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1))) << recorded.at(1).toStdString();
}

// Holds back the write of the working preset with an unfinished simulation and lets it fail with a
// database trigger, to see that a run neither uses stale rows nor reports twice.
TEST_F(FlashingTest, AFailedWriteOfTheWorkingPresetEndsTheRunAndCancelEndsAWaitingRunAtOnce)
{
    wrapFlashTool();
    useLocator(ToolLocator::defaultSystemTools());
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    // The FIRs are marked unfinished before the value changes, so that the write caused by the
    // edit waits for sim->finish().
    const auto edit = [this](double gain) {
        sim->complete = false;
        presets->workingPreset()->setValue(Ost::TIAddr{"device", "output", 0}.child("extgain"), gain);
    };
    // Makes the database reject each update of the presets table, so the write fails although the
    // preset itself is valid.
    const QString refuse = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON presets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    edit(3.0);
    sqlite(refuse);
    // The image alone learns of it too, and is not built from the stale rows.
    const QString alone = files.filePath(QStringLiteral("alone.flash"));
    // These must live until sim->finish(), because the export returns while the write is still
    // waiting and calls back later.
    int built = 0;
    QStringList refused;
    presets->exportFlashImage(
        alone, 0, [&] { ++built; }, [&](const QString &reason) { refused << reason; });
    // Lets the waiting write go, which then fails within this call, so the results can be checked
    // on the next lines.
    sim->finish();
    EXPECT_EQ(built, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    // The export passes on the same words that the message box showed.
    EXPECT_EQ(refused, QStringList{dialogs.boxes[0].text});
    EXPECT_FALSE(QFileInfo::exists(alone));

    // Fires once the box runs its event loop. The preset is still dirty from the refused write, so
    // the run has to try again, which brings up the second message box.
    QTimer::singleShot(0, sim, [this] { sim->finish(); });
    Run run = runBox();
    EXPECT_EQ(run.codes, QList<int>{-1});
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_TRUE(run.log.startsWith(dialogs.boxes[1].text +
                                   QStringLiteral("\nGenerating the flash image failed; flashing aborted.")))
        << run.log.toStdString();
    EXPECT_TRUE(run.log.endsWith(QStringLiteral("\nFailed to flash device."))) << run.log.toStdString();
    EXPECT_EQ(run.button, QStringLiteral("Close"));
    EXPECT_FALSE(QFileInfo::exists(args));
    // The edit is not lost: it stays marked as unsaved after both refusals.
    EXPECT_TRUE(presets->isWorkingPresetDirty());

    // Cancel while the write waits for the FIRs ends the run at once; the write that follows, failing or
    // not, neither reports again nor flashes.
    for (bool writeFails : {true, false}) {
        SCOPED_TRACE(writeFails);
        // Dropped first in either case, so that the trigger can be created anew for the failing
        // pass and is gone for the other.
        sqlite(QStringLiteral("DROP TRIGGER IF EXISTS refuse;") + (writeFails ? refuse : QString()));
        // A new value in each pass after the 3.0 above, so that the preset really changes and has
        // something to write.
        edit(writeFails ? 4.0 : 5.0);
        // Declared outside the inner block, because the box is destroyed there before the held
        // write is let go.
        QList<int> codes;
        QString log;
        {
            FlashLogBox box(presets.get(), 0);
            auto *button = box.findChild<QPushButton *>();
            QObject::connect(presets.get(), &PresetManager::flashProjectFinished, &box, [&](int code) {
                codes << code;
                QTimer::singleShot(0, button, &QPushButton::click);
            });
            // Cancels as soon as the box runs, while the FIRs are still unfinished. The run then
            // ends at once, and the handler above posts the second click, which closes the box.
            QTimer::singleShot(0, button, &QPushButton::click);
            QTimer::singleShot(120000, &box, &QDialog::reject);
            box.exec();
            log = box.findChild<QPlainTextEdit *>()->toPlainText();
        }
        EXPECT_EQ(codes, QList<int>{-1});
        EXPECT_EQ(log,
                  QStringLiteral("Flashing cancelled: nothing was written to the module.\nFailed to flash "
                                 "device."));
        // Starts after the cancelled run has reported, so it counts only what the late write might
        // cause.
        QSignalSpy finished(presets.get(), &PresetManager::flashProjectFinished);
        sim->finish();
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0);
        // The late write still takes place: the preset stays dirty only in the pass where the
        // trigger refuses it.
        EXPECT_EQ(presets->isWorkingPresetDirty(), writeFails);
        EXPECT_FALSE(QFileInfo::exists(args));
    }
    // The two boxes from before the loop and one from the refused late write; the pass that
    // succeeds adds none.
    EXPECT_EQ(dialogs.boxes.size(), 3);

    // Nothing is left stuck: the next run flashes.
    run = runBox();
    // The trigger is gone and the preset is saved, so this run has nothing to wait for and reaches
    // the chip.
    EXPECT_EQ(run.codes, QList<int>{0});
    EXPECT_EQ(fileContent(chip).size(), 2097152);
}
