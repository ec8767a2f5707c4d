/*
 * Lets the user pick a position for each of the two encoders, with the combo box row serving as
 * the encoder position in both directions. The constructor preselects the device's current
 * positions, so it needs a live device; accept() writes both rows back in one call, and Cancel
 * leaves the device as it was.
 */
#include "ui/demo/encodersimulationdialog.h"

#include "logic/demo/weqmockdevice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>

EncoderSimulationDialog::EncoderSimulationDialog(Tav::WeqMockDevice *device, QWidget *parent)
    : QDialog(parent), m_device(device), m_encoder1(new QComboBox(this)), m_encoder2(new QComboBox(this)),
      m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("EncoderSimulationDialog"));
    resize(258, 94);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_encoder1->setObjectName(QStringLiteral("encoder1"));
    m_encoder2->setObjectName(QStringLiteral("encoder2"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Entries are added in position order so that row and position stay the same number: i = 2
    // gives "C" in the first box and "03" in the second.
    for (int i = 0; i < Tav::WeqMockDevice::EncoderPositions; ++i) {
        m_encoder1->addItem(QString(QChar('A' + i)));
        m_encoder2->addItem(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    }
    grid->addWidget(m_encoder1, 0, 0);
    grid->addWidget(m_encoder2, 0, 1);
    grid->addWidget(m_buttonBox, 1, 0, 1, 2);
    setWindowTitle(QCoreApplication::translate("EncoderSimulationDialog", "Encoder Setting (DEMO)"));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &EncoderSimulationDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &EncoderSimulationDialog::reject);
    QMetaObject::connectSlotsByName(this);
    // Comes after the boxes are filled, because a row cannot become current before it exists.
    m_encoder1->setCurrentIndex(m_device->encoder1());
    m_encoder2->setCurrentIndex(m_device->encoder2());
}

EncoderSimulationDialog::~EncoderSimulationDialog() = default;

void EncoderSimulationDialog::accept()
{
    if (m_device)
        m_device->setEncoders(quint8(m_encoder1->currentIndex()), quint8(m_encoder2->currentIndex()));
    // Closes the dialog with the accepted result, after the write, so code reacting to that result
    // finds the encoders already set.
    QDialog::accept();
}
