#pragma once

// The preview of FIR coefficients read from a text file: the tokens as split, the taps as bars, the status,
// and the separator and decimal mark to parse with. Accepting takes the importer's own state; the dialog holds
// no result. GUI thread only.

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListView;
class QwtPlot;
class QwtPlotBarChart;

namespace Tav {
class TextFileFirImporter;
}

class TextFileFirImportDialog : public QDialog
{
    Q_OBJECT

public:
    // The importer is not owned and must outlive the dialog.
    explicit TextFileFirImportDialog(Tav::TextFileFirImporter *importer, QWidget *parent = nullptr);
    ~TextFileFirImportDialog() override;

    QComboBox *separatorBox() const { return m_separator; }
    QComboBox *decimalMarkBox() const { return m_decimalMark; }
    QLabel *statusLabel() const { return m_status; }
    QListView *listView() const { return m_list; }
    QwtPlot *plot() const { return m_plot; }
    QwtPlotBarChart *barChart() const { return m_bars; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

private:
    void refresh();

    Tav::TextFileFirImporter *m_importer;
    QComboBox *m_separator;
    QComboBox *m_decimalMark;
    QLabel *m_status;
    QListView *m_list;
    QwtPlot *m_plot;
    QwtPlotBarChart *m_bars;
    QDialogButtonBox *m_buttons;
};
