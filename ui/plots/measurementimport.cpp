/*
 * Asks for a file, chooses a reader by the extension and hands the samples to the measurement
 * list. The .spk import is done by the model itself and reports failure by a negative row, the
 * three binary readers throw their own exception types, and everything else goes through the text
 * dialog. All ways meet in one result, which starts at -1 and decides at the end whether the path
 * is remembered.
 */
#include "ui/plots/measurementimport.h"

#include "core/dsp/cliocrpreader.h"
#include "core/dsp/cliomlsreader.h"
#include "core/dsp/mlssareader.h"
#include "logic/persistence/measurementlistmodel.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/textfilecurveimportdialog.h"
#include "ui/plots/textfilecurveimporter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace {

QString tr(const char *text)
{
    // These are free functions without a class to supply the context, so it is named here;
    // translations are looked up under exactly this name.
    return QCoreApplication::translate("MeasurementImport", text);
}

// A path is shown as it is: a file name must never be read as markup.
void showImportError(QWidget *parent, const QString &text, const QString &path)
{
    OstGui::userDialogs().messageBox(QMessageBox::Critical, parent, tr("Import Error"), text.arg(path),
                                     QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
}

Ost::SampledResponse sampled(const Ost::FrequencyGrid &grid, Ost::CxFloatVector values)
{
    Ost::SampledResponse r;
    r.grid = grid;
    r.values = std::move(values);
    return r;
}

int importText(const QString &path, Tav::MeasurementListModel *model, QWidget *parent)
{
    // The importer is declared before the dialog that works on it, so it is destroyed after it.
    // The result is read from the importer once the dialog is accepted; cancelling returns -1
    // without a message.
    TextFileCurveImporter importer(path);
    if (!importer.isFileRead()) {
        qDebug() << "Importing text file failed:" << importer.errorString();
        showImportError(parent, tr("The file %1 could not be read."), path);
        return -1;
    }
    TextFileCurveImportDialog dialog(&importer, parent);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted)
        return -1;
    if (importer.result().values.empty()) {
        qCritical() << "Import of" << path
                    << "failed. This should've been caught by TextFileCurveImportDialog before!";
        return -1;
    }
    // A text measurement keeps its extension in the name, unlike the binary formats.
    return model->addMeasurement(QFileInfo(path).fileName(), importer.result());
}

} // namespace

int importMeasurementFile(const QString &caption, Tav::MeasurementListModel *model, QWidget *parent,
                          const QString &settingsKey)
{
    // The stored value is the whole path of the last file imported; the documents folder serves
    // only until there is one.
    const QString remembered =
        QSettings()
            .value(settingsKey, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .toString();
    const QString path = OstGui::userDialogs().openFileName(
        parent, caption, remembered,
        tr("SPK files (*.spk);;MLSSA frequency domain files (*.frq);;CLIO mls files (*.mls);;CLIO Pocket crp files "
           "(*.crp);;Text files (*.txt *.csv);;All files (*)"));
    if (path.isEmpty())
        return -1;

    const QString fileName = QFileInfo(path).fileName();
    // Cuts the four characters of an extension such as ".frq", so "woofer.frq" becomes "woofer".
    // Only the branches that have checked for such an extension use it.
    const QString baseName = fileName.left(fileName.size() - 4);
    int result = -1;
    // Extensions are compared without regard to case, so "A.SPK" is taken here too. A file with an
    // unknown extension ends in the text import.
    if (path.endsWith(QLatin1String(".spk"), Qt::CaseInsensitive)) {
        result = model->importSpkFiles(path);
        if (result < 0)
            showImportError(parent, tr("The measurements in %1 could not be correctly imported."), path);
    } else if (path.endsWith(QLatin1String(".frq"), Qt::CaseInsensitive)) {
        try {
            Ost::MlssaReader reader(path);
            const Ost::FrequencyGrid grid = reader.grid();
            qDebug() << "Importing MLSSA file," << grid.binCount << "samples," << "sample rate:" << grid.sampleRate;
            result = model->addMeasurement(baseName, sampled(grid, reader.readData()));
        } catch (const Ost::MlssaReadError &e) {
            // Only the reader's own error is turned into a message; result is still -1 then, so
            // the path is not stored. Other exceptions pass through to the caller.
            qDebug() << "Importing MLSSA file failed:" << e.what();
            showImportError(parent, tr("The MLSSA file %1 could not be read."), path);
        }
    } else if (path.endsWith(QLatin1String(".mls"), Qt::CaseInsensitive)) {
        try {
            Ost::ClioMlsReader reader(path);
            const Ost::FrequencyGrid grid = reader.grid();
            qDebug() << "Importing CLIO mls file," << grid.binCount << "samples," << "sample rate:"
                     << grid.sampleRate;
            result = model->addMeasurement(baseName, sampled(grid, reader.readData()));
        } catch (const Ost::ClioMlsReadError &e) {
            qDebug() << "Importing CLIO file failed:" << e.what();
            showImportError(parent, tr("The CLIO file %1 could not be read."), path);
        }
    } else if (path.endsWith(QLatin1String(".crp"), Qt::CaseInsensitive)) {
        try {
            Ost::ClioCrpReader reader(path);
            const Ost::FrequencyGrid grid = reader.spectrumSize();
            // The values are read into a variable first because their count is logged; they are
            // moved into the measurement only after that.
            Ost::CxFloatVector values = reader.readData();
            qDebug() << "Importing CLIO crp file," << grid.binCount << "samples," << "sample rate:"
                     << grid.sampleRate << values.size();
            result = model->addMeasurement(baseName, sampled(grid, std::move(values)));
        } catch (const Ost::ClioCrpReadError &e) {
            qDebug() << "Importing CLIO Pocket file failed:" << e.what();
            showImportError(parent, tr("The CLIO Pocket file %1 could not be read."), path);
        }
    } else {
        result = importText(path, model, parent);
    }

    // Row 0 is a valid result, hence the comparison with zero. A cancelled or failed import leaves
    // the remembered path alone.
    if (result >= 0)
        OstGui::storeSetting(settingsKey, path);
    return result;
}
