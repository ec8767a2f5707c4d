// The FIR text import (its parse, the importer over files Python writes, the preview dialog) and the dialog
// that picks another preset's channel to copy a FIR from.

#include "ui/editing/firchannelimportdialog.h"
#include "ui/editing/textfilefirimportdialog.h"
#include "ui/editing/textfilefirimporter.h"
#include "ui/editing/xovertypelistmodel.h"

#include "core/dsp/firfilter.h"
#include "core/dsp/textfirparse.h"
#include "core/preset/dpreset.h"
#include "tests/ui/editing/projectfixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>

#include <qwt_plot_barchart.h>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

using ImportStatus = Tav::TextFileFirImporter::Status;

// Writes the file with Debian's python3; the text is a Python bytes literal's body.
QString firTextFile(const QTemporaryDir &dir, const QString &name, const QString &bytesExpression)
{
    // The file lies in the caller's temporary directory and goes with it, so the path is good only
    // while that object lives.
    const QString path = dir.filePath(name);
    QProcess py;
    // The expression is pasted into the script whole, with its b prefix and quotes, so a computed
    // one such as b'0\n' * 3 works too. The path travels as an argument of its own and needs no
    // quoting.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys; open(sys.argv[1], 'wb').write(%1)").arg(bytesExpression),
              path});
    // Both checks let the test go on, and the path is returned even if Python failed.
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return path;
}

// The importer has no filter until an import is possible; an empty list then makes a comparison
// fail instead of reading through null.
std::vector<float> importedTaps(const Tav::TextFileFirImporter &importer)
{
    return importer.firFilter() ? importer.firFilter()->taps() : std::vector<float>{};
}

// The box must have an Ok button, as button() returns null for one it lacks.
bool importOkEnabled(const QDialogButtonBox *box)
{
    return box->button(QDialogButtonBox::Ok)->isEnabled();
}

} // namespace

TEST(TextFirParse, TokensTapsAndStates)
{
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German);
    struct Case
    {
        // The taps are expected to be empty whenever the state is not one of the ready ones.
        const char *text;
        QChar separator;
        QLocale locale;
        int state;
        std::vector<float> taps;
    };
    const QChar lf = QLatin1Char('\n'), semicolon = QLatin1Char(';');
    // A trailing separator adds no tap, while three numbers are padded with 0 to an even four. A
    // comma is a decimal mark only in the German locale. 1e39 is a valid double but lies beyond
    // the largest float, about 3.4e38, so it is refused like nan and inf. Empty text counts as
    // ready here, with no taps.
    const Case cases[] = {
        {"0.5\n-0.25\n", lf, c, Ost::TextFirReady, {0.5f, -0.25f}},
        {"1\n2\n3", lf, c, Ost::TextFirReadyPadded, {1.f, 2.f, 3.f, 0.f}},
        {"0,5\n0,25", lf, c, Ost::TextFirNotANumber, {}},
        {"0,5\n0,25", lf, german, Ost::TextFirReady, {0.5f, 0.25f}},
        // Tokens that still hold the line feed parse: white space is trimmed first.
        {"0.1;\n0.2;\n", semicolon, c, Ost::TextFirReady, {0.1f, 0.2f}},
        {"\n\n0.1\n\n  \n0.2\n\n", lf, c, Ost::TextFirReady, {0.1f, 0.2f}},
        {"0.1\nnan\n", lf, c, Ost::TextFirNotANumber, {}},
        {"0.1\n-inf\n", lf, c, Ost::TextFirNotANumber, {}},
        {"1e39\n1\n", lf, c, Ost::TextFirNotANumber, {}},
        {"", lf, c, Ost::TextFirReady, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        const Ost::TextFirParse p = Ost::parseTextFir(QString::fromLatin1(k.text), k.separator, k.locale);
        EXPECT_EQ(p.state, k.state);
        EXPECT_EQ(p.taps, k.taps);
    }
    // The tokens stand as in the file, the non-number among them.
    EXPECT_EQ(Ost::parseTextFir(QStringLiteral("0.1;\nx;"), semicolon, c).tokens,
              (QStringList{QStringLiteral("0.1"), QStringLiteral("\nx")}));
    // CR LF becomes a single line feed, and the byte E9, which is not valid UTF-8 on its own, is
    // still read as the letter with that Latin-1 code.
    EXPECT_EQ(Ost::textFirText(QByteArray("0.1\r\n\xe9")), QStringLiteral("0.1\n\u00e9"));
}

// The file needs a semicolon as separator and a comma as decimal mark. The importer parses it on
// construction with its defaults and sees one token that is no number. The separator alone gives
// four tokens that are still no numbers, and only the locale turns them into taps.
TEST(TextFileFirImporter, ReadsFilesAndParsesAgainOnEveryChoice)
{
    QTemporaryDir dir;
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(96000);
    Tav::TextFileFirImporter importer(firTextFile(dir, "c.txt", "b'0,5;0,25;-0,125;0,0625'"), grid);
    EXPECT_TRUE(importer.isFileRead());
    EXPECT_EQ(importer.status(), ImportStatus::NonNumericData);
    EXPECT_FALSE(importer.hasResult());
    EXPECT_EQ(importer.firFilter(), nullptr);
    EXPECT_EQ(importer.stringListModel()->stringList().size(), 1);

    // The spy starts after the first parse, so it counts only the two choices. The first of them
    // is signalled although the status stays the same, because the tokens have changed.
    QSignalSpy spy(&importer, &Tav::TextFileFirImporter::resultChanged);
    importer.setSeparator(QLatin1Char(';'));
    EXPECT_EQ(importer.status(), ImportStatus::NonNumericData);
    EXPECT_EQ(importer.stringListModel()->stringList().size(), 4);
    importer.setLocale(QLocale(QLocale::German));
    EXPECT_EQ(spy.count(), 2);
    ASSERT_EQ(importer.status(), ImportStatus::ReadyForImport);
    EXPECT_TRUE(importer.errorString().isEmpty());
    // Four taps are already an even number, so no zero is added and the status is the plain ready
    // one.
    EXPECT_EQ(importedTaps(importer), (std::vector<float>{0.5f, 0.25f, -0.125f, 0.0625f}));
    EXPECT_EQ(importer.firFilter()->delaySamples(), 0);
    EXPECT_DOUBLE_EQ(importer.firFilter()->grid().sampleRate, 96000.0);

    Tav::TextFileFirImporter missing(dir.filePath(QStringLiteral("none.txt")), grid);
    EXPECT_FALSE(missing.isFileRead());
    EXPECT_EQ(missing.status(), ImportStatus::FileOpenFailed);
    EXPECT_EQ(missing.errorString(), QStringLiteral("File open failed."));
    // Nothing read, nothing to parse again.
    missing.setSeparator(QLatin1Char(','));
    EXPECT_EQ(missing.status(), ImportStatus::FileOpenFailed);

    // 8 << 20 repeats of two bytes make 16 MiB, and the last digit goes one byte beyond. The
    // importer reports a read failure for that size instead of parsing it.
    Tav::TextFileFirImporter huge(firTextFile(dir, "huge.txt", "b'0\\n' * (8 << 20) + b'1'"), grid);
    EXPECT_EQ(huge.status(), ImportStatus::FileReadFailed);
    EXPECT_EQ(huge.errorString(), QStringLiteral("File read failed."));
    EXPECT_FALSE(huge.isFileRead());
}

// Each importer is declared before its dialog, so it outlives the dialog that works on it. The
// choices made in the dialog reach the importer, which is why the taps are read from there.
TEST(TextFileFirImportDialog, PreviewStatusAndAcceptance)
{
    QTemporaryDir dir;
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    {
        Tav::TextFileFirImporter importer(firTextFile(dir, "five.txt", "b'0.5\\n-0.5\\n0.25\\n-0.25\\n0.125\\n'"),
                                          grid);
        TextFileFirImportDialog dialog(&importer);
        // The dialog is never shown, yet this can be true: a Qwt plot item keeps its own visible
        // flag, apart from that of the window.
        ASSERT_TRUE(dialog.barChart()->isVisible());
        // Five taps are odd, so the chart has a sixth bar for the added zero. The list further
        // down keeps to the file's own five tokens.
        ASSERT_EQ(dialog.barChart()->dataSize(), 6u);
        EXPECT_DOUBLE_EQ(dialog.barChart()->sample(4).y(), 0.125);
        EXPECT_DOUBLE_EQ(dialog.barChart()->sample(5).y(), 0.0);
        EXPECT_EQ(dialog.statusLabel()->text(),
                  QStringLiteral("Ready for import (added 0.0 to reach even number of taps)"));
        EXPECT_TRUE(dialog.statusLabel()->styleSheet().isEmpty());
        EXPECT_TRUE(importOkEnabled(dialog.buttonBox()));
        EXPECT_EQ(dialog.listView()->model()->rowCount(), 5);
    }
    {
        Tav::TextFileFirImporter importer(firTextFile(dir, "semi.txt", "b'0,1;0,2'"), grid);
        TextFileFirImportDialog dialog(&importer);
        EXPECT_EQ(dialog.statusLabel()->text(),
                  QStringLiteral("File contains data that couldn't be identified as numbers"));
        EXPECT_TRUE(dialog.statusLabel()->styleSheet().startsWith(QStringLiteral("color: ")));
        EXPECT_FALSE(dialog.barChart()->isVisible());
        // The two boxes are tried one at a time and then together. Index 2 splits at the semicolon
        // but leaves commas the numbers cannot have.
        dialog.separatorBox()->setCurrentIndex(2);
        EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
        // The separator goes back first, so that the decimal mark is the only thing changed: the
        // text is then one token and still no number.
        dialog.separatorBox()->setCurrentIndex(0);
        dialog.decimalMarkBox()->setCurrentIndex(1);
        EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
        dialog.separatorBox()->setCurrentIndex(2);
        EXPECT_TRUE(importOkEnabled(dialog.buttonBox()));
        EXPECT_EQ(importedTaps(importer), (std::vector<float>{0.1f, 0.2f}));
        EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Ready for import"));
    }
    // No coefficients or a non-finite one: nothing that could be stored.
    struct Refused
    {
        const char *name;
        const char *bytes;
        const char *status;
    };
    // For the parser empty text is ready with no taps, but the dialog must not offer it for
    // import. It has a message of its own for files without coefficients, apart from the one for
    // tokens that are no numbers.
    for (const Refused &r : {Refused{"empty.txt", "b''", "File contains no FIR coefficients"},
                             Refused{"blank.txt", "b'\\n \\n\\n'", "File contains no FIR coefficients"},
                             Refused{"nan.txt", "b'0.1\\nnan\\n'",
                                     "File contains data that couldn't be identified as numbers"}}) {
        SCOPED_TRACE(r.name);
        Tav::TextFileFirImporter importer(firTextFile(dir, r.name, r.bytes), grid);
        TextFileFirImportDialog dialog(&importer);
        EXPECT_EQ(dialog.statusLabel()->text(), QString::fromLatin1(r.status));
        EXPECT_TRUE(dialog.statusLabel()->styleSheet().startsWith(QStringLiteral("color: ")));
        EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
    }
}

TEST(XoverTypeListModel, OffAndIirCanBeMadeUnselectable)
{
    XoverTypeListModel model;
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.index(2).data().toString(), QStringLiteral("FIR (with speaker compensation)"));
    for (int r = 0; r < 5; ++r)
        EXPECT_TRUE(model.flags(model.index(r)) & Qt::ItemIsEnabled);
    // Only the flags change. The rows for the barred types, 0 and 3, stay in the list, so row
    // numbers keep their meaning.
    model.setAllTypesSelectable(false);
    QList<int> enabled;
    for (int r = 0; r < 5; ++r) {
        if (model.flags(model.index(r)) & Qt::ItemIsEnabled)
            enabled << r;
    }
    EXPECT_EQ(enabled, (QList<int>{1, 2, 4}));
}

// Each preset added here holds three outputs that differ in one respect each, so a row's text and
// flags can be traced to the active flag, the algorithm id or the number of taps.
class FirChannelImport : public OstTest::ProjectTest
{
protected:
    // Output 0: active, 512 taps, the algorithm id; output 1: taps but inactive; output 2: active, no taps.
    void addFirPreset(const QString &name, int algorithmId)
    {
        auto preset = OstTest::builtInPreset(6500, 3);
        preset->setValue(firAddr(0, "active"), true);
        preset->setValue(firAddr(0, "algorithm-id"), algorithmId);
        preset->setValue(OstTest::outAddr(0, "fir"), QVariant::fromValue(QVector<float>(512, 0.25f)));
        // This output has taps and a usable algorithm id, so only the active flag can make its row
        // read "(No FIR)".
        preset->setValue(firAddr(1, "active"), false);
        preset->setValue(firAddr(1, "algorithm-id"), 3);
        preset->setValue(OstTest::outAddr(1, "fir"), QVariant::fromValue(QVector<float>(64, 0.5f)));
        preset->setValue(firAddr(2, "active"), true);
        preset->setValue(firAddr(2, "algorithm-id"), 254);
        // Active and with a known id, so the row is barred by its missing taps alone.
        preset->setValue(OstTest::outAddr(2, "fir"), QVariant::fromValue(QVector<float>()));
        // The asserts leave only this helper when they fail; the calling test goes on.
        ASSERT_TRUE(manager.presets->appendEmptyRow());
        ASSERT_TRUE(manager.presets->insertPreset(name, *preset));
    }
    static TIAddr firAddr(int n, const char *tag) { return TIAddr{"device", "output", n, "crossover-fir", tag}; }
};

// Outputs are counted from 1 in the texts, so index 0 reads "Out 1". The id chooses the wording: 3
// gives "Generated", 254 "Imported" and 0 "FIR invalid". A row can be selected only if its output
// is active, has taps and carries a valid id.
TEST_F(FirChannelImport, RowsShowOriginAndTapsAndOnlyUsableFirsAreSelectable)
{
    addFirPreset(QStringLiteral("generated"), 3);
    addFirPreset(QStringLiteral("invalid"), 0);
    PresetFirChannelModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.setPreset(manager.presets->cachedPreset(0));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Out 1\nGenerated (512 Taps)"));
    EXPECT_EQ(model.flags(model.index(0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Out 2\n(No FIR)"));
    EXPECT_EQ(model.flags(model.index(1)), Qt::NoItemFlags);
    EXPECT_EQ(model.index(2).data().toString(), QStringLiteral("Out 3\nImported (0 Taps)"));
    EXPECT_EQ(model.flags(model.index(2)), Qt::NoItemFlags);
    EXPECT_FALSE(model.index(0).data(Qt::ToolTipRole).isValid());

    model.setPreset(manager.presets->cachedPreset(1));
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Out 1\nFIR invalid (512 Taps)"));
    // The output is active and has 512 taps, so it is the id 0 that bars it.
    EXPECT_EQ(model.flags(model.index(0)), Qt::NoItemFlags);
}

// The choice has two steps: a preset fills the channel list, and a channel enables Ok. Changing
// the first step undoes the second.
TEST_F(FirChannelImport, OkNeedsASelectedChannel)
{
    addFirPreset(QStringLiteral("first"), 3);
    addFirPreset(QStringLiteral("second"), 254);
    FirChannelImportDialog dialog(manager.presets);
    // The names stand in column 1 of the preset list, and the selections below use that column
    // too.
    EXPECT_EQ(dialog.presetList()->model()->index(1, 1).data().toString(), QStringLiteral("second"));
    EXPECT_EQ(dialog.channelList()->model()->rowCount(), 0);
    EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
    EXPECT_EQ(dialog.selectedPreset(), nullptr);

    dialog.presetList()->selectionModel()->select(manager.presets->index(1, 1),
                                                    QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(dialog.selectedPreset(), manager.presets->cachedPreset(1));
    ASSERT_EQ(dialog.channelList()->model()->rowCount(), 3);
    // Filling the channel list selects nothing by itself, so Ok has to wait for the user's choice.
    EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
    dialog.channelList()->selectionModel()->select(dialog.channelModel()->index(0),
                                                     QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(importOkEnabled(dialog.buttonBox()));
    EXPECT_EQ(dialog.selectedFirAddress(), (TIAddr{"device", "output", 0, "fir"}));

    // Another preset resets the channels and their selection.
    dialog.presetList()->selectionModel()->select(manager.presets->index(0, 1),
                                                    QItemSelectionModel::ClearAndSelect);
    // Channel 0 of this preset could be imported as well, so Ok is off because the selection was
    // dropped and not because the row is barred.
    EXPECT_FALSE(importOkEnabled(dialog.buttonBox()));
    dialog.presetList()->selectionModel()->clearSelection();
    EXPECT_EQ(dialog.channelList()->model()->rowCount(), 0);
}
