/*
 * Lays out a question with two radio buttons and OK and Cancel, all in the constructor. OK and
 * Cancel only close the dialog with the matching result code. The choice itself stays in the
 * buttons, so isV4() reads the same after either, and a caller has to check the result code first.
 */
#include "ui/designer/chosehwversiondialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

ChoseHwVersionDialog::ChoseHwVersionDialog(QWidget *parent)
    : QDialog(parent), m_layout(new QVBoxLayout(this)), m_label(new QLabel(this)),
      m_v1Button(new QRadioButton(this)), m_v4Button(new QRadioButton(this)),
      m_buttonBox(new QDialogButtonBox(this))
{
    const char *context = "ChoseHwVersionDialog";
    setObjectName(QStringLiteral("ChoseHwVersionDialog"));
    resize(302, 106);
    setWindowTitle(QCoreApplication::translate(context, "Choose Hardware Version..."));
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    // The layout holds the dialog at its size hint, so the size given to resize() above does not
    // last and the user cannot drag it larger.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setText(QCoreApplication::translate(context, "Please specify the target hardware:"));
    m_v1Button->setObjectName(QStringLiteral("v1Button"));
    m_v1Button->setText(QCoreApplication::translate(context, "Kyr DSP v1..v3"));
    // Radio buttons with the same parent exclude each other, so with one preselected there is
    // always an answer, and isV4() needs to look at just one of them.
    m_v1Button->setChecked(true);
    m_v4Button->setObjectName(QStringLiteral("v4Button"));
    m_v4Button->setText(QCoreApplication::translate(context, "Kyr DSP v4"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    m_layout->addWidget(m_label);
    m_layout->addWidget(m_v1Button);
    m_layout->addWidget(m_v4Button);
    m_layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool ChoseHwVersionDialog::isV4() const
{
    return m_v4Button->isChecked();
}
