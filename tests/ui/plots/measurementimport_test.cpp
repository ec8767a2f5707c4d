/*
 * Checks the import of measurement files from the parser's settings up to the stored row. The
 * lower tests use the table model, the text importer, its dialog and the preview plot directly.
 * The upper ones call the import function with scripted dialogs, a temporary SQLite project and
 * redirected settings, then look at the returned row, the database, the message boxes and the
 * remembered path. A Python script writes the input files before each test of the fixture.
 */
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/kit/globalstyleparams.h"
#include "logic/curves/fullcurveid.h"
#include "ui/plots/curvepens.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/frequencyscale.h"
#include "ui/plots/measurementimport.h"
#include "ui/plots/measurementimportcurveplot.h"
#include "ui/plots/stringtablemodel.h"
#include "ui/plots/textfilecurveimportdialog.h"
#include "ui/plots/textfilecurveimporter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <qwt_scale_engine.h>

#include <gtest/gtest.h>

#include <cmath>

#include <functional>

using OstTest::sqlite;

namespace {

// The fixtures of tests/data/plots/import_fixtures.py, written into the folder.
bool writeFixtures(const QString &folder)
{
    // The environment variable takes precedence; without it the data folder is found relative to
    // this source file.
    QString data = QString::fromLocal8Bit(qgetenv("OST_TEST_DATA"));
    if (data.isEmpty())
        data = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../../data");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {data + "/plots/import_fixtures.py", folder});
    // A script that cannot start, runs longer than 60 seconds, crashes or returns a nonzero code
    // counts as a failure.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The dialog seam with the chooser's answer, the text format of each box and a hand on the modal dialog.
class ImportDialogs : public OstTest::FakeDialogs
{
public:
    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           Qt::TextFormat format) override
    {
        // Kept in step with the boxes the base class records, but in a list of its own, so a test
        // that reads both after a second round has to clear both.
        formats.append(format);
        return FakeDialogs::messageBox(icon, parent, title, text, buttons, defaultButton, format);
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         QString *selectedFilter) override
    {
        // Called for its record of the request only; the answer is the path set by the test.
        FakeDialogs::openFileName(parent, caption, dir, filter, selectedFilter);
        return chosen;
    }
    int exec(QDialog *dialog) override
    {
        executed.append(dialog);
        // No dialog is really run. The handler gets the live dialog, may operate its widgets and
        // decides the result; without a handler each dialog counts as rejected.
        return onExec ? onExec(dialog) : int(QDialog::Rejected);
    }

    // Empty stands for a cancelled file chooser.
    QString chosen;
    QList<Qt::TextFormat> formats;
    std::function<int(QDialog *)> onExec;
};

// Finds a widget by its object name, so these names are part of what the tests rely on. A missing
// widget is reported by name, and null is returned.
template <typename T> T *child(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

bool okEnabled(QWidget *dialog)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
}

// Gives each test its own folder, settings and database. The temporary folder is the first member
// and is therefore destroyed last, after everything that keeps files in it.
class MeasurementImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The settings are moved into the temporary folder, so the user's own are neither read nor
        // changed. The path is also set on QSettings itself, because the variable alone has no
        // effect once Qt has worked out its locations.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.filePath("config"));
        // Without an organization Qt refuses every write of the settings, as the program never is.
        m_oldOrganization = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
        QSettings().remove(kKey);
        ASSERT_TRUE(writeFixtures(m_home.path()));
        m_dbPath = m_home.filePath("project.db");
        // A named connection exists once per process, so TearDown has to remove it before the next
        // test can add it again.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("import_test"));
        m_db.setDatabaseName(m_dbPath);
        ASSERT_TRUE(m_db.open());
        QSqlQuery q(m_db);
        ASSERT_TRUE(Tav::DbManager::createTables(q));
        // Built last, on an open database whose tables exist.
        m_model = std::make_unique<Tav::DefaultFlatMeasurementListModel>(QStringLiteral("measurements"), m_db);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the model goes before its connection. The handle is then
        // overwritten with an empty one, because Qt complains if a connection is removed while a
        // copy of it is still held.
        m_model.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("import_test"));
        QCoreApplication::setOrganizationName(m_oldOrganization);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    // Runs one import with the chooser answering the given file. The result is the row of the new
    // measurement, or -1 if nothing was added.
    int import(const QString &name)
    {
        // An empty name has to stay empty; joined to the folder it would name the folder itself
        // instead of a cancelled choice.
        m_dialogs.chosen = name.isEmpty() ? QString() : m_home.filePath(name);
        return importMeasurementFile(QStringLiteral("Import Measurement"), m_model.get(), nullptr, kKey);
    }
    // Queries the database file by its path and not through the model, so it shows what was really
    // stored.
    QString lastName() { return sqlite(m_dbPath, "SELECT name FROM measurements ORDER BY id DESC LIMIT 1;"); }
    QString remembered() { return QSettings().value(kKey).toString(); }
    QString fixture(const QString &name) const { return m_home.filePath(name); }

    // The same key goes to the import function and to the checks, so both look at one setting.
    static inline const QString kKey = QStringLiteral("measurementPath");
    QTemporaryDir m_home;
    QByteArray m_oldConfig;
    QString m_oldOrganization;
    QString m_dbPath;
    QSqlDatabase m_db;
    std::unique_ptr<Tav::DefaultFlatMeasurementListModel> m_model;
    ImportDialogs m_dialogs;
};

} // namespace

// Rows may differ in length: the longest one sets the column count, and cells missing from shorter
// rows read as empty strings.
TEST(StringTableModel, CellsAndHeadersOfTheLayouts)
{
    StringTableModel model;
    EXPECT_EQ(model.columnCount(), 0);
    model.setRows({{"0", "1", "2"}, {"3"}, {}});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "2");
    EXPECT_EQ(model.data(model.index(1, 2)), QVariant(QString()));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());

    // The spy can only record the orientation argument if its type is known to the meta-object
    // system.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    // Indexed by layout: 0 is real and imaginary part, 1 is magnitude in pascal with phase, 2 is
    // magnitude in dB with phase.
    const QStringList expected[] = {{"Frequency", "Real [Pa]", "Imag [Pa]"},
                                    {"Frequency", "Magnitude [Pa]", QString::fromUtf8("Phase [°]")},
                                    {"Frequency", "Magnitude [dB]", QString::fromUtf8("Phase [°]")}};
    for (int layout = 2; layout >= 0; --layout) {
        model.setColumnLayout(layout);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(model.headerData(s, Qt::Horizontal).toString(), expected[layout][s]) << layout;
        EXPECT_EQ(model.headerData(3, Qt::Horizontal), QVariant(QString()));
    }
    EXPECT_EQ(headers.size(), 3);
    // The third argument of the signal is the last section changed, so all three titles are
    // covered.
    EXPECT_EQ(headers.front().at(2).toInt(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toInt(), 1);
}

// The importer reads the file when it is constructed and evaluates it again after each setting.
// The state therefore moves step by step from missing columns to ready, and back to an error when
// the locale no longer fits.
TEST_F(MeasurementImportTest, ImporterFollowsItsSettings)
{
    TextFileCurveImporter missing(fixture("none.txt"));
    EXPECT_EQ(missing.state(), Ost::TextCurveOpenFailed);
    EXPECT_EQ(missing.errorString(), "File open failed.");
    // This file can be opened but is refused on reading, which must be told apart from a file that
    // cannot be opened.
    TextFileCurveImporter single(fixture("one-line.txt"));
    EXPECT_EQ(single.state(), Ost::TextCurveReadFailed);
    EXPECT_EQ(single.errorString(), "File read failed.");
    EXPECT_FALSE(single.isFileRead());

    TextFileCurveImporter importer(fixture("footer.txt"));
    EXPECT_EQ(importer.state(), Ost::TextCurveColumnsMissing); // one "cell" per line with a comma separator
    EXPECT_TRUE(importer.isFileRead());
    EXPECT_EQ(importer.errorString(), QString());
    const Ost::FrequencyGrid none = importer.sampleGrid();
    EXPECT_EQ(none.sampleRate, -1.0);
    EXPECT_EQ(none.binCount, 8193u);
    // The step is the spacing of the bins as angular frequency, pi times the sample rate over the
    // bin count less one. With a rate of -1 and 8193 bins that gives -pi / 8192.
    EXPECT_DOUBLE_EQ(none.step, -3.14159265358979323846 / 8192);

    // Attached after construction, so they record only what the setters below cause.
    QSignalSpy header(&importer, &TextFileCurveImporter::headerChanged);
    QSignalSpy footer(&importer, &TextFileCurveImporter::footerChanged);
    QSignalSpy result(&importer, &TextFileCurveImporter::resultChanged);
    importer.setSeparator(QRegularExpression("\\;"));
    importer.setHeaderLines(1);
    EXPECT_EQ(header.takeLast().at(0).toString(), "Frequency;Real;Imag");
    // The lines at the end of the file still count as data and are no numbers. They become a
    // footer only once footers are to be ignored.
    EXPECT_EQ(importer.state(), Ost::TextCurveNotANumber);
    EXPECT_TRUE(footer.isEmpty());
    importer.setIgnoreFooter(true);
    ASSERT_EQ(importer.state(), Ost::TextCurveReady);
    EXPECT_EQ(footer.takeLast().at(0).toString(), "end of data\nsecond line\n");
    EXPECT_EQ(importer.model()->rowCount(), 8193);
    // Twice the highest frequency in the file, 24000 Hz.
    EXPECT_EQ(importer.sampleGrid().sampleRate, 48000.0);
    EXPECT_EQ(importer.result().values.size(), 8193u);
    importer.setColumnLayout(2);
    EXPECT_EQ(importer.model()->columnLayout(), 2);
    EXPECT_EQ(importer.model()->headerData(1, Qt::Horizontal).toString(), "Magnitude [dB]");
    importer.setLocale(QLocale(QLocale::German));
    EXPECT_EQ(importer.state(), Ost::TextCurveTooFewSamples); // "0.5" is no German number: the footer starts at 0
    // A failed evaluation drops the earlier result, so old values cannot be imported under the new
    // settings.
    EXPECT_TRUE(importer.result().values.empty());
    // One signal for each of the five setters called above, whether or not the evaluation
    // succeeded.
    EXPECT_EQ(result.size(), 5);
}

// Works the dialog's controls and checks that status, OK button, footer, rate, line count and
// preview follow the importer after each change.
TEST_F(MeasurementImportTest, DialogShowsWhatTheSettingsGive)
{
    TextFileCurveImporter importer(fixture("footer.txt"));
    TextFileCurveImportDialog dialog(&importer);
    EXPECT_EQ(dialog.windowTitle(), "Importing Curve from Text File ...");
    auto *status = child<QLabel>(&dialog, "statusLabel");
    auto *rate = child<QDoubleSpinBox>(&dialog, "sampleRateBox");
    auto *lines = child<QSpinBox>(&dialog, "lineCountBox");
    auto *footer = child<QTextBrowser>(&dialog, "footerText");
    const QString alert = QStringLiteral("color: ") + GlobalStyleParams::instance()->alertFontColor().name();
    EXPECT_EQ(status->text(), "Required columns are not identified");
    EXPECT_EQ(status->styleSheet(), alert);
    EXPECT_FALSE(okEnabled(&dialog));
    // The dialog is never shown, so isVisible() would be false for every widget; isHidden() tells
    // whether this one was hidden explicitly.
    EXPECT_TRUE(footer->isHidden());
    const CurvePlotCurve *preview = child<MeasurementImportCurvePlot>(&dialog, "previewPlot")->curve();
    EXPECT_EQ(preview->dataSize(), 0u);

    // Entry 1 is the semicolon that this file uses.
    child<QComboBox>(&dialog, "separatorBox")->setCurrentIndex(1);
    child<QSpinBox>(&dialog, "headerLinesBox")->setValue(1);
    EXPECT_EQ(child<QTextBrowser>(&dialog, "headerText")->toPlainText(), "Frequency;Real;Imag");
    EXPECT_EQ(status->text(), "Some values couldn't be identified as numbers");
    EXPECT_FALSE(okEnabled(&dialog));
    // Without a result the box stays at 0.
    EXPECT_EQ(rate->value(), 0.0);

    child<QCheckBox>(&dialog, "ignoreFooterBox")->setChecked(true);
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(footer->toPlainText(), "end of data\nsecond line\n");
    EXPECT_EQ(status->text(), "Ready for import");
    EXPECT_EQ(status->styleSheet(), QString());
    EXPECT_TRUE(okEnabled(&dialog));
    EXPECT_EQ(rate->text(), "48.0 kHz");
    EXPECT_EQ(lines->value(), 8193);
    // The preview: level in dB SPL of (0.5 + k/10000, −k/20000) Pa at k · 24000/8192 Hz.
    ASSERT_EQ(preview->dataSize(), 8193u);
    // For k = 4096 the value is 0.9096 - 0.2048i Pa at 4096 · 24000 / 8192 = 12000 Hz. Its squared
    // magnitude of 0.8693 over 4e-10, the square of 20 µPa, gives about 93.37 dB.
    const double re = 0.5 + 4096 / 10000.0, im = -4096 / 20000.0;
    EXPECT_DOUBLE_EQ(preview->sample(4096).x(), 12000.0);
    EXPECT_NEAR(preview->sample(4096).y(), 10 * std::log10((re * re + im * im) / 4e-10), 1e-5);

    child<QComboBox>(&dialog, "columnsBox")->setCurrentIndex(1);
    EXPECT_EQ(importer.model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Phase [°]"));
    EXPECT_TRUE(okEnabled(&dialog));
    // With the other decimal mark the first data line no longer parses, so the footer begins there
    // and no samples remain. Line count and preview must be emptied too, not left at the last good
    // result.
    child<QComboBox>(&dialog, "decimalMarkBox")->setCurrentIndex(1);
    EXPECT_EQ(status->text(), "Too few samples found");
    EXPECT_FALSE(okEnabled(&dialog));
    EXPECT_EQ(lines->value(), 0);
    EXPECT_EQ(preview->dataSize(), 0u);
    // Going back restores the result without reading anything new from the user.
    child<QComboBox>(&dialog, "decimalMarkBox")->setCurrentIndex(0);
    EXPECT_TRUE(okEnabled(&dialog));
    // The footer counts as data again, so the file is no longer ready.
    child<QCheckBox>(&dialog, "ignoreFooterBox")->setChecked(false);
    EXPECT_TRUE(footer->isHidden());
    EXPECT_FALSE(okEnabled(&dialog));
}

TEST(MeasurementImportCurvePlot, LevelOverALogarithmicFrequencyAxis)
{
    MeasurementImportCurvePlot plot;
    EXPECT_EQ(plot.axisTitle(QwtPlot::xBottom).text(), "frequency [Hz]");
    EXPECT_EQ(plot.axisTitle(QwtPlot::yLeft).text(), "sensitivity [dB]");
    EXPECT_NE(dynamic_cast<const QwtLogScaleEngine *>(plot.axisScaleEngine(QwtPlot::xBottom)), nullptr);
    EXPECT_NE(dynamic_cast<const OstGui::FrequencyScaleDraw *>(plot.axisScaleDraw(QwtPlot::xBottom)), nullptr);
    // Qwt only stores a scale when it is set; the scale division read below is worked out here.
    plot.updateAxes();
    EXPECT_EQ(plot.axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(20, 20000));
    EXPECT_EQ(plot.axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(70, 130));
    // The preview uses the same pen as an input sum curve elsewhere in the program.
    EXPECT_EQ(plot.curve()->pen(), curveColor(Tav::FullCurveId{Tav::FullCurveId::Sum, Tav::FullCurveId::Input, 0}));
    plot.setCurve({20, 1000}, {90, 100});
    ASSERT_EQ(plot.curve()->dataSize(), 2u);
    EXPECT_EQ(plot.curve()->sample(1), QPointF(1000, 100));
}

// A text file passes through the settings dialog. The path is remembered only after a successful
// import, and of the ways to fail here only an unreadable file brings up a message.
TEST_F(MeasurementImportTest, TextFileThroughTheDialog)
{
    EXPECT_EQ(import("footer.txt"), -1); // rejected: silently
    EXPECT_EQ(m_dialogs.executed.size(), 1);
    EXPECT_TRUE(m_dialogs.boxes.isEmpty());
    EXPECT_EQ(remembered(), QString());
    // With nothing remembered, the chooser starts in the documents folder. Entry 1 of a recorded
    // request is the start path, entry 2 the filter.
    EXPECT_EQ(m_dialogs.openRequests.front().at(1),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(m_dialogs.openRequests.front().at(2),
              "SPK files (*.spk);;MLSSA frequency domain files (*.frq);;CLIO mls files (*.mls);;CLIO Pocket crp "
              "files (*.crp);;Text files (*.txt *.csv);;All files (*)");

    m_dialogs.onExec = [](QDialog *dialog) {
        child<QComboBox>(dialog, "separatorBox")->setCurrentIndex(1);
        child<QSpinBox>(dialog, "headerLinesBox")->setValue(1);
        EXPECT_TRUE(okEnabled(dialog));
        return int(QDialog::Accepted);
    };
    // The first import lands in row 1, although the table then holds a single measurement: row 0
    // of the list is not a stored one.
    EXPECT_EQ(import("curve.csv"), 1);
    // Text files keep their ending in the name, unlike the measurement formats tested below.
    EXPECT_EQ(lastName(), "curve.csv");
    EXPECT_EQ(remembered(), fixture("curve.csv"));
    EXPECT_EQ(m_model->response(m_model->data(m_model->index(1, 0)).toInt()).values.size(), 8193u);

    // Accepted without a result: nothing is added.
    m_dialogs.onExec = [](QDialog *) { return int(QDialog::Accepted); };
    // The separator was left alone, so the importer has no result. Accepting the dialog is then
    // not enough to add a row.
    EXPECT_EQ(import("footer.txt"), -1);
    EXPECT_EQ(sqlite(m_dbPath, "SELECT count(*) FROM measurements;"), "1");

    // Refused before any dialog.
    m_dialogs.executed.clear();
    EXPECT_EQ(import("one-line.txt"), -1);
    EXPECT_TRUE(m_dialogs.executed.isEmpty());
    ASSERT_EQ(m_dialogs.boxes.size(), 1);
    EXPECT_EQ(m_dialogs.boxes.front().icon, QMessageBox::Critical);
    EXPECT_EQ(m_dialogs.boxes.front().title, "Import Error");
    EXPECT_EQ(m_dialogs.boxes.front().text, "The file " + fixture("one-line.txt") + " could not be read.");
    EXPECT_EQ(m_dialogs.boxes.front().buttons, QMessageBox::Ok);
    EXPECT_EQ(m_dialogs.formats.front(), Qt::PlainText);
    // The failure leaves the path of the last good import in place.
    EXPECT_EQ(remembered(), fixture("curve.csv"));

    // Over the size limit: refused unread (a sparse file of two lines and 65 MiB of zeros).
    QFile big(fixture("big.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The line breaks give the file more than one line, so it cannot be refused for the same
    // reason as the one-line file above.
    big.write("\n\n");
    // 65 << 20 is 68157440 bytes. Growing the file by resize leaves the zeros unwritten where the
    // file system supports it.
    ASSERT_TRUE(big.resize(qint64(65) << 20));
    big.close();
    m_dialogs.boxes.clear();
    EXPECT_EQ(import("big.txt"), -1);
    EXPECT_TRUE(m_dialogs.executed.isEmpty());
    ASSERT_EQ(m_dialogs.boxes.size(), 1);
    EXPECT_EQ(m_dialogs.boxes.front().text, "The file " + fixture("big.txt") + " could not be read.");
}

// The file's ending selects the reader, in capitals as well as in small letters, and no settings
// dialog is involved in the expected results. The imports share one list, so the rows grow from 1
// to 3.
TEST_F(MeasurementImportTest, MeasurementFormatsByTheirEnding)
{
    struct Case
    {
        const char *file;
        int row;
        // The file name without its ending.
        const char *name;
        quint64 bins;
    };
    const Case cases[] = {{"LOUDSPEAKER.FRQ", 1, "LOUDSPEAKER", 1025},
                          {"speaker.mls", 2, "speaker", 9},
                          {"pocket.crp", 3, "pocket", 17}};
    for (const Case &c : cases) {
        EXPECT_EQ(import(c.file), c.row) << c.file;
        EXPECT_EQ(lastName(), c.name);
        EXPECT_EQ(remembered(), fixture(c.file));
        // Each chooser starts at the file imported before it. After the second import two requests
        // are recorded, so the index 2 - 2 = 0 picks the first case's file; the first request has
        // no predecessor and starts in the documents folder.
        EXPECT_EQ(m_dialogs.openRequests.last().at(1), m_dialogs.openRequests.size() == 1
                                                           ? QStandardPaths::writableLocation(
                                                                 QStandardPaths::DocumentsLocation)
                                                           : fixture(cases[m_dialogs.openRequests.size() - 2].file));
        // Column 0 holds the database id, which is what response() takes, and not the row.
        const int id = m_model->data(m_model->index(c.row, 0)).toInt();
        EXPECT_EQ(m_model->response(id).grid.binCount, c.bins) << c.file;
    }
    // Read after all three imports, so it also shows that the later ones left the first
    // measurement alone.
    EXPECT_EQ(m_model->response(m_model->data(m_model->index(1, 0)).toInt()).grid.sampleRate, 50000.0);
    EXPECT_TRUE(m_dialogs.boxes.isEmpty());
}

// A failed import shows one message and must change neither the list nor the remembered path.
TEST_F(MeasurementImportTest, FailuresKeepTheListAndThePath)
{
    // One good import first, so there is a row and a path that the failures could damage.
    ASSERT_EQ(import("speaker.mls"), 1);
    struct Case
    {
        const char *file;
        const char *text;
    };
    // %1 takes the full path. The name with a tag in it shows why the boxes use plain text: it has
    // to appear literally and not be rendered as markup.
    const Case cases[] = {
        {"truncated.frq", "The MLSSA file %1 could not be read."},
        {"<b>bold.frq", "The MLSSA file %1 could not be read."},
        {"garbage.spk", "The measurements in %1 could not be correctly imported."},
        {"none.mls", "The CLIO file %1 could not be read."},
        {"none.crp", "The CLIO Pocket file %1 could not be read."},
    };
    for (const Case &c : cases) {
        m_dialogs.boxes.clear();
        m_dialogs.formats.clear();
        EXPECT_EQ(import(c.file), -1) << c.file;
        ASSERT_EQ(m_dialogs.boxes.size(), 1) << c.file;
        EXPECT_EQ(m_dialogs.boxes.front().text, QString::fromLatin1(c.text).arg(fixture(c.file)));
        EXPECT_EQ(m_dialogs.boxes.front().icon, QMessageBox::Critical);
        EXPECT_EQ(m_dialogs.formats.front(), Qt::PlainText);
        EXPECT_EQ(remembered(), fixture("speaker.mls"));
    }
    EXPECT_EQ(sqlite(m_dbPath, "SELECT count(*) FROM measurements;"), "1");

    // A cancelled chooser: nothing asked, nothing changed.
    m_dialogs.boxes.clear();
    EXPECT_EQ(import(QString()), -1);
    EXPECT_TRUE(m_dialogs.boxes.isEmpty());
    EXPECT_EQ(remembered(), fixture("speaker.mls"));
    // The chooser was still offered the last good path, even after the failures in between.
    EXPECT_EQ(m_dialogs.openRequests.last().at(1), fixture("speaker.mls"));
}
