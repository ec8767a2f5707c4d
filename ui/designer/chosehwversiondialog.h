#pragma once

// Asks for the DSP hardware a project's flash image is built for, when the project does not fix it.

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

class ChoseHwVersionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChoseHwVersionDialog(QWidget *parent = nullptr);

    // True for DSP v4, false for DSP v1..v3.
    bool isV4() const;

private:
    QVBoxLayout *m_layout;
    QLabel *m_label;
    QRadioButton *m_v1Button;
    QRadioButton *m_v4Button;
    QDialogButtonBox *m_buttonBox;
};
