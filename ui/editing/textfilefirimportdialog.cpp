/*
 * Shows how the importer has read a text file and lets the user change the separator and decimal
 * mark until the numbers come out right. The two boxes write straight to the importer, which
 * parses again and emits resultChanged; refresh then sets the bars, the status and the OK button
 * from the importer's state. The token list follows by itself, as it shows the importer's own
 * model. The boxes start at New Line and Dot without asking the importer, so it should arrive with
 * those defaults still in force.
 */
#include "ui/editing/textfilefirimportdialog.h"

#include "core/dsp/firfilter.h"
#include "ui/editing/textfilefirimporter.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/globalstyleparams.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

#include <qwt_column_symbol.h>
#include <qwt_plot.h>
#include <qwt_plot_barchart.h>
#include <qwt_plot_grid.h>

TextFileFirImportDialog::TextFileFirImportDialog(Tav::TextFileFirImporter *importer, QWidget *parent)
    : QDialog(parent), m_importer(importer)
{
    setObjectName(QStringLiteral("TextFileFirImportDialog"));
    resize(668, 421);
    setWindowTitle(tr("Importing Curve from Text File ..."));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *formWidget = new QWidget(this);
    formWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *form = new QFormLayout(formWidget);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setContentsMargins(0, 0, 0, 0);
    auto *separatorLabel = new QLabel(tr("Separator"), formWidget);
    separatorLabel->setObjectName(QStringLiteral("separatorLabel"));
    m_separator = new CautiousComboBox(formWidget);
    m_separator->setObjectName(QStringLiteral("separatorBox"));
    m_separator->addItems({tr("New Line"), tr("Comma"), tr("Semicolon")});
    form->addRow(separatorLabel, m_separator);
    auto *decimalMarkLabel = new QLabel(tr("Decimal mark"), formWidget);
    decimalMarkLabel->setObjectName(QStringLiteral("decimalMarkLabel"));
    m_decimalMark = new CautiousComboBox(formWidget);
    m_decimalMark->setObjectName(QStringLiteral("decimalMarkBox"));
    m_decimalMark->addItems({tr("Dot"), tr("Comma")});
    form->addRow(decimalMarkLabel, m_decimalMark);

    m_status = new QLabel(tr("Ready for import..."), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_plot = new QwtPlot(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("listView"));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));

    grid->addWidget(formWidget, 0, 0);
    grid->addWidget(m_status, 1, 0);
    grid->addWidget(m_plot, 2, 0);
    grid->addWidget(m_list, 0, 1, 3, 1);
    grid->addWidget(m_buttons, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_list->setModel(m_importer->stringListModel());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_plot->setAxisTitle(QwtPlot::xBottom, tr("t [samples]"));
    m_plot->setAxisTitle(QwtPlot::yLeft, tr("FIR Coeff"));
    // A fixed scale shows taps at their true size; autoscaling would stretch even a very quiet
    // filter to full height.
    m_plot->setAxisScale(QwtPlot::yLeft, -1.0, 1.0);
    auto *plotGrid = new QwtPlotGrid;
    plotGrid->attach(m_plot);
    // Once attached, the grid and the bars belong to the plot, and the symbol to the bars, so
    // m_bars is a plain pointer that nothing here deletes.
    m_bars = new QwtPlotBarChart;
    auto *symbol = new QwtColumnSymbol(QwtColumnSymbol::Box);
    symbol->setFrameStyle(QwtColumnSymbol::NoFrame);
    const GlobalStyleParams *style = GlobalStyleParams::instance();
    symbol->setPalette(QPalette(style ? style->meterLevelMid() : QColor(Qt::green)));
    m_bars->setSymbol(symbol);
    m_bars->setSpacing(0);
    m_bars->attach(m_plot);

    // Connected after addItems on purpose: filling an empty box moves its index from -1 to 0, and
    // an earlier connection would have parsed the text once more for nothing.
    connect(m_separator, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The order must match the entries added to the box above. The bound maps index -1, no
        // selection, to the line feed.
        static const QChar separators[] = {QLatin1Char('\n'), QLatin1Char(','), QLatin1Char(';')};
        m_importer->setSeparator(separators[qBound(0, index, 2)]);
    });
    connect(m_decimalMark, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The German locale is used for its decimal comma; the other choice is the C locale with
        // its dot.
        m_importer->setLocale(index == 1 ? QLocale(QLocale::German) : QLocale::c());
    });
    connect(m_importer, &Tav::TextFileFirImporter::resultChanged, this, &TextFileFirImportDialog::refresh);
    // The importer first parsed in its own constructor, before this dialog could listen, so the
    // first result is fetched by hand.
    refresh();
}

TextFileFirImportDialog::~TextFileFirImportDialog() = default;

// The filter is asked for anew at each call, because the importer destroys the old one whenever it
// parses again; the pointer must not be kept.
void TextFileFirImportDialog::refresh()
{
    const Ost::FirFilter *fir = m_importer->firFilter();
    if (fir) {
        const std::vector<float> &taps = fir->taps();
        QVector<double> samples;
        samples.reserve(int(taps.size()));
        for (float t : taps)
            samples.append(double(t));
        m_bars->setSamples(samples);
        m_bars->setVisible(true);
        // Bar k stands at x = k, and the axis ends at the tap count with a tick every 64 taps: 256
        // taps give 0, 64, 128, 192 and 256.
        m_plot->setAxisScale(QwtPlot::xBottom, 0.0, double(taps.size()), 64.0);
    } else {
        m_bars->setVisible(false);
    }
    m_plot->replot();

    // An empty tap list would be stored as a FIR that plays as a one-tap pass-through.
    const bool usable = m_importer->hasResult() && fir && fir->taps().size() >= 2;
    switch (m_importer->status()) {
    case Tav::TextFileFirImporter::NonNumericData:
        m_status->setText(tr("File contains data that couldn't be identified as numbers"));
        break;
    case Tav::TextFileFirImporter::ReadyForImport:
        // This status speaks for the parse alone, so a filter of fewer than two taps needs its own
        // text, in step with the disabled OK button.
        m_status->setText(usable ? tr("Ready for import") : tr("File contains no FIR coefficients"));
        break;
    case Tav::TextFileFirImporter::ReadyForImportFixedUp:
        m_status->setText(tr("Ready for import (added 0.0 to reach even number of taps)"));
        break;
    default:
        break;
    }
    if (usable) {
        // An empty sheet takes back the alert colour that an earlier failed parse may have left.
        m_status->setStyleSheet(QString());
    } else {
        const GlobalStyleParams *alertStyle = GlobalStyleParams::instance();
        m_status->setStyleSheet(QStringLiteral("color: ") +
                                (alertStyle ? alertStyle->alertFontColor() : QColor(Qt::red)).name());
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(usable);
}
