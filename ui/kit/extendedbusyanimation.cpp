/*
 * Overlays its parent with a text and a movie while busy. setBusy shows the widget and runs the
 * movie, or stops and hides both. The position is worked out again when the widget is shown, when
 * its text changes while visible, and when the parent is resized.
 */
#include "ui/kit/extendedbusyanimation.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

ExtendedBusyAnimation::ExtendedBusyAnimation(const QString &pictureFileName, QWidget *parent)
    : QWidget(parent), m_movie(new QMovie(pictureFileName, "gif", this)), m_explanation(new QLabel(this)),
      m_picture(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    // The layout keeps the widget at its size hint, so it grows and shrinks with the text and
    // picture.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_explanation, 0, Qt::AlignHCenter);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_picture->setMovie(m_movie);
    // A child is not told of its parent's resizing, so the parent's events are watched.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

QString ExtendedBusyAnimation::explanation() const
{
    return m_explanation->text();
}

void ExtendedBusyAnimation::setBusy(bool isBusy)
{
    if (isBusy) {
        raise();
        show();
        m_movie->start();
        // A text set while hidden did not move the widget, so it is placed here.
        centre();
    } else {
        m_movie->stop();
        hide();
    }
}

void ExtendedBusyAnimation::setExplanation(const QString &text)
{
    m_explanation->setText(text);
    if (isVisible())
        centre();
}

void ExtendedBusyAnimation::centre()
{
    if (!parentWidget())
        return;
    adjustSize();
    // A widget 100 wide in a parent 400 wide lands at x 150; one wider than its parent gets a
    // negative x and sticks out on both sides.
    move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}

bool ExtendedBusyAnimation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        centre();
    return QWidget::eventFilter(watched, event);
}

void ExtendedBusyAnimation::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass does not paint a style sheet background by itself; drawing
    // PE_Widget through the style does it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
