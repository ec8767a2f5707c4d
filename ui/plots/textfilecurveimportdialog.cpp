/*
 * Puts the parsing choices of a curve import beside their outcome. An edited choice calls a setter
 * of the importer, which parses again and emits resultChanged; updateStatus then pulls state,
 * result and grid to refresh the preview, the read-only boxes, the status line and the Ok button.
 * Header and footer texts arrive as signal arguments, while the table follows the importer's model
 * directly. The dialog keeps no parsed data of its own and reads through the importer pointer, so
 * the importer must outlive its use.
 */
#include "ui/plots/textfilecurveimportdialog.h"

#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/globalstyleparams.h"
#include "core/dsp/curve.h"
#include "ui/plots/measurementimportcurveplot.h"
#include "ui/plots/stringtablemodel.h"
#include "ui/plots/textfilecurveimporter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>

namespace {

// A free function has no tr() of its own, so it borrows the dialog's and the texts stay in that
// translation context. States without a case here give an empty string.
QString statusText(int state)
{
    switch (state) {
    case Ost::TextCurveNotANumber:
        return TextFileCurveImportDialog::tr("Some values couldn't be identified as numbers");
    case Ost::TextCurveColumnsMissing:
        return TextFileCurveImportDialog::tr("Required columns are not identified");
    case Ost::TextCurveTooFewSamples:
        return TextFileCurveImportDialog::tr("Too few samples found");
    case Ost::TextCurveNotLinear:
        return TextFileCurveImportDialog::tr("Non-linearly spaced frequency vector: unsupported");
    case Ost::TextCurveNotPowerOfTwo:
        return TextFileCurveImportDialog::tr("Number of samples needs to be 2^N+1");
    case Ost::TextCurveUnknownRate:
        return TextFileCurveImportDialog::tr("Could not identify samplingrate");
    case Ost::TextCurveReady:
        return TextFileCurveImportDialog::tr("Ready for import");
    default:
        return QString();
    }
}

} // namespace

// Builds the widgets, then connects them, then fills them once through updateStatus. The importer
// is dereferenced here and must not be null.
TextFileCurveImportDialog::TextFileCurveImportDialog(TextFileCurveImporter *importer, QWidget *parent)
    : QDialog(parent), m_importer(importer)
{
    setObjectName(QStringLiteral("TextFileCurveImportDialog"));
    setWindowTitle(tr("Importing Curve from Text File ..."));
    resize(699, 385);

    auto *grid = new QGridLayout(this);
    auto *formWidget = new QWidget(this);
    formWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);

    m_headerLines = new CautiousSpinBox(formWidget);
    m_headerLines->setObjectName(QStringLiteral("headerLinesBox"));
    form->addRow(tr("Number of header lines"), m_headerLines);

    m_separator = new CautiousComboBox(formWidget);
    m_separator->setObjectName(QStringLiteral("separatorBox"));
    // The order is tied to the patterns array in the separator connection below: entry 0 is the
    // comma, 1 the semicolon, 2 white space.
    m_separator->addItems({tr("Comma"), tr("Semicolon"), tr("White Space")});
    form->addRow(tr("Column separator"), m_separator);

    m_decimalMark = new CautiousComboBox(formWidget);
    m_decimalMark->setObjectName(QStringLiteral("decimalMarkBox"));
    m_decimalMark->addItems({tr("Dot"), tr("Comma")});
    form->addRow(tr("Decimal mark"), m_decimalMark);

    m_columns = new CautiousComboBox(formWidget);
    m_columns->setObjectName(QStringLiteral("columnsBox"));
    // The entry's index goes to the importer unchanged as the column layout, and the table model
    // picks its header labels by the same number, so reordering the entries would change their
    // meaning.
    m_columns->addItems({tr("Frequency/Real/Imag"), tr("Frequency/Magnitude[Pa]/Phase"),
                         tr("Frequency/Magnitude[dB]/Phase")});
    form->addRow(tr("Columns"), m_columns);

    m_sampleRate = new CautiousDoubleSpinBox(formWidget);
    m_sampleRate->setObjectName(QStringLiteral("sampleRateBox"));
    m_sampleRate->setReadOnly(true);
    m_sampleRate->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_sampleRate->setDecimals(1);
    // setValue clamps to the maximum, so 1000 kHz is the highest rate the box can show. With one
    // decimal, 44100 Hz appears as 44.1 kHz.
    m_sampleRate->setMaximum(1000.0);
    m_sampleRate->setSuffix(tr(" kHz"));
    form->addRow(tr("Sample rate"), m_sampleRate);

    m_lineCount = new CautiousSpinBox(formWidget);
    m_lineCount->setObjectName(QStringLiteral("lineCountBox"));
    m_lineCount->setReadOnly(true);
    m_lineCount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_lineCount->setMaximum(9999999);
    form->addRow(tr("Number of lines"), m_lineCount);

    m_ignoreFooter = new QCheckBox(tr("Ignore Footer"), formWidget);
    m_ignoreFooter->setObjectName(QStringLiteral("ignoreFooterBox"));
    form->addRow(m_ignoreFooter);
    grid->addWidget(formWidget, 0, 0);

    m_status = new QLabel(tr("Ready for import..."), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    grid->addWidget(m_status, 1, 0);

    m_preview = new MeasurementImportCurvePlot(this);
    m_preview->setObjectName(QStringLiteral("previewPlot"));
    m_preview->setMaximumSize(1000, 200);
    grid->addWidget(m_preview, 2, 0);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_header = new QTextBrowser(splitter);
    m_header->setObjectName(QStringLiteral("headerText"));
    m_header->setToolTip(tr("ignored header content"));
    m_table = new QTableView(splitter);
    m_table->setObjectName(QStringLiteral("dataTable"));
    m_table->setToolTip(tr("evaluated data"));
    // The view does not take ownership of the model. Setting it once is enough, because the
    // importer refills the same model on each parse.
    m_table->setModel(importer->model());
    m_footer = new QTextBrowser(splitter);
    m_footer->setObjectName(QStringLiteral("footerText"));
    m_footer->setToolTip(tr("ignored footer content"));
    m_footer->setVisible(false);
    // The splitter spans the three rows of form, status and preview in column 1, which takes the
    // spare width through the stretch below.
    grid->addWidget(splitter, 0, 1, 3, 1);
    grid->setColumnStretch(1, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    // Ok starts disabled; updateStatus at the end of the constructor gives it its real state.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    grid->addWidget(m_buttons, 3, 0, 1, 2);

    connect(m_ignoreFooter, &QCheckBox::toggled, m_footer, &QWidget::setVisible);
    // The choices are connected only after the combo boxes are filled. Adding the first item to an
    // empty combo box moves its index from -1 to 0 and signals that, which would otherwise already
    // call the importer's setters and trigger a parse.
    connect(m_headerLines, QOverload<int>::of(&QSpinBox::valueChanged), importer,
            &TextFileCurveImporter::setHeaderLines);
    connect(m_columns, QOverload<int>::of(&QComboBox::currentIndexChanged), importer,
            &TextFileCurveImporter::setColumnLayout);
    connect(m_ignoreFooter, &QCheckBox::toggled, importer, &TextFileCurveImporter::setIgnoreFooter);
    connect(m_separator, QOverload<int>::of(&QComboBox::currentIndexChanged), importer, [importer](int index) {
        // White space matches as a run, so several blanks form one separator, while the comma and
        // semicolon patterns match a single character. qBound keeps the index inside the array,
        // also for the -1 of a combo box without a selection.
        static const char *const patterns[] = {"\\,", "\\;", "\\s+"};
        importer->setSeparator(QRegularExpression(QString::fromLatin1(patterns[qBound(0, index, 2)])));
    });
    connect(m_decimalMark, QOverload<int>::of(&QComboBox::currentIndexChanged), importer, [importer](int index) {
        // The German locale supplies the decimal comma, so "3,5" stands for 3.5; the C locale
        // expects "3.5".
        importer->setLocale(index == 1 ? QLocale(QLocale::German) : QLocale::c());
    });
    connect(importer, &TextFileCurveImporter::headerChanged, m_header, &QTextBrowser::setPlainText);
    connect(importer, &TextFileCurveImporter::footerChanged, m_footer, &QTextBrowser::setPlainText);
    connect(importer, &TextFileCurveImporter::resultChanged, this, &TextFileCurveImportDialog::updateStatus);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The importer parsed in its own constructor without emitting, so the first state has to be
    // fetched here rather than awaited as a signal.
    updateStatus();
}

TextFileCurveImportDialog::~TextFileCurveImportDialog() = default;

// Takes no arguments and reads everything from the importer, so it serves both as the slot of
// resultChanged and as the initial fill.
void TextFileCurveImportDialog::updateStatus()
{
    const int state = m_importer->state();
    const Ost::SampledResponse &result = m_importer->result();
    // The conversion needs one value per bin: without a result the preview is cleared.
    if (!result.values.empty()) {
        const Ost::Curve curve = Ost::Curve::fromSpectrum(result.values, result.grid);
        m_preview->setCurve(QVector<double>(curve.frequencies.begin(), curve.frequencies.end()),
                            QVector<double>(curve.levels.begin(), curve.levels.end()));
    } else {
        m_preview->setCurve({}, {});
    }

    // Unless the importer is ready, sampleGrid() reports a rate of -1, which leads to the branch
    // that zeroes both boxes. A ready grid with 48000 Hz shows as 48.0 kHz beside its bin count.
    const Ost::FrequencyGrid grid = m_importer->sampleGrid();
    if (grid.sampleRate > 0.0) {
        m_sampleRate->setValue(grid.sampleRate / 1000.0);
        m_lineCount->setValue(int(grid.binCount));
    } else {
        m_sampleRate->setValue(0.0);
        m_lineCount->setValue(0);
    }
    // Lower states belong to reading the file and have no text in statusText, so the label is left
    // as it is instead of being blanked.
    if (state >= Ost::TextCurveNotANumber)
        m_status->setText(statusText(state));
    if (state == Ost::TextCurveReady) {
        // An empty style sheet drops the alert colour set by an earlier state.
        m_status->setStyleSheet(QString());
    } else {
        const GlobalStyleParams *style = GlobalStyleParams::instance();
        // The style instance may be null; plain red then stands in for the alert colour.
        const QColor alert = style ? style->alertFontColor() : QColor(Qt::red);
        m_status->setStyleSheet(QStringLiteral("color: ") + alert.name());
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(state == Ost::TextCurveReady);
}
