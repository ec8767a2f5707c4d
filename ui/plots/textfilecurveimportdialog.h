#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTableView;
class QTextBrowser;
class MeasurementImportCurvePlot;
class TextFileCurveImporter;

// The choices of a text-file curve import beside what they give: the skipped header, the evaluated rows, the
// skipped footer, the detected sample rate and point count, a status line and a preview. Ok only while the
// importer is ready. The importer is not owned.
class TextFileCurveImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TextFileCurveImportDialog(TextFileCurveImporter *importer, QWidget *parent = nullptr);
    ~TextFileCurveImportDialog() override;

private:
    void updateStatus();

    TextFileCurveImporter *m_importer;
    QSpinBox *m_headerLines;
    QComboBox *m_separator;
    QComboBox *m_decimalMark;
    QComboBox *m_columns;
    QDoubleSpinBox *m_sampleRate;
    QSpinBox *m_lineCount;
    QCheckBox *m_ignoreFooter;
    QLabel *m_status;
    MeasurementImportCurvePlot *m_preview;
    QTextBrowser *m_header;
    QTableView *m_table;
    QTextBrowser *m_footer;
    QDialogButtonBox *m_buttons;
};
