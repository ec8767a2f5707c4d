/*
 * Stacks three centred labels between two stretches, which keeps them at mid-height, and runs the
 * busy movie only from showBusy to hideBusy.
 */
#include "ui/designer/kyrdevglassoverlay.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

KyrDevGlassOverlay::KyrDevGlassOverlay(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_message(new QLabel(this)), m_picture(new QLabel(this)),
      m_movie(new QMovie(QStringLiteral("://resources/busy.gif"), QByteArray("gif"), this))
{
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 30px; }"));
    m_message->setStyleSheet(QStringLiteral("QLabel { font-size: 19px; }"));
    m_picture->setMovie(m_movie);
    auto *box = new QVBoxLayout(this);
    box->addStretch();
    for (QLabel *label : {m_title, m_message, m_picture}) {
        label->setAlignment(Qt::AlignCenter);
        box->addWidget(label);
    }
    box->addStretch();
    // A plain child widget paints no background of its own; without this the opacity effect would
    // have only the labels to blend.
    setAutoFillBackground(true);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.7);
    setGraphicsEffect(effect);
    hide();
}

KyrDevGlassOverlay::~KyrDevGlassOverlay() = default;

void KyrDevGlassOverlay::showBusy()
{
    m_title->setText(tr("Please Wait..."));
    m_movie->start();
    // Siblings stacked later would otherwise cover the sheet.
    raise();
    show();
}

void KyrDevGlassOverlay::showComputingFir(const QString &name)
{
    m_message->setText(tr("computing FIR for \"%1\"").arg(name));
    showBusy();
}

void KyrDevGlassOverlay::hideBusy()
{
    m_movie->stop();
    hide();
}
