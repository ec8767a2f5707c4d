/*
 * Turns levels in the caller's unit into fractions of a range and paints them as a gradient bar
 * with a peak marker. In the peak-hold modes setLevel can only raise the bar; a timer that runs
 * while the widget is visible and enabled calls decayStep, which lowers the bar and lets a held
 * peak expire. Both read time from the same replaceable clock. Painting only reads the resulting
 * fractions and changes none of them.
 */
#include "ui/kit/levelmeter.h"

#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

int LevelMeter::redrawInterval = 20;

namespace {

constexpr qint64 peakHoldMs = 2000;

qint64 monotonicMs()
{
    // Started by the first call and shared by the meters that have no clock of their own.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Levels come from devices: NaN, infinities and values far outside the range are drawn as empty or full, so
// that no pixel coordinate overflows an int.
double paintedFraction(double fraction)
{
    // NaN needs its own test, because the comparisons inside clamp are false for it and would let
    // it through.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

LevelMeter::LevelMeter(QWidget *parent) : QWidget(parent), m_clock(&monotonicMs)
{
    // With this attribute Qt no longer erases the background, so paintEvent must fill the exposed
    // area itself before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    applySizePolicy();
}

void LevelMeter::setClock(Clock clock)
{
    // An empty function restores the monotonic clock, since m_clock is called without a test.
    m_clock = clock ? std::move(clock) : Clock(&monotonicMs);
}

double LevelMeter::level() const
{
    // Inverts the mapping of setLevel: with a range of -60 to 0, a shown fraction of 0.75 reads
    // back as -15. While the bar falls, this is the fallen value and not the one last set.
    return m_minLevel + m_shownLevel * (m_maxLevel - m_minLevel);
}

void LevelMeter::reset()
{
    // The shown fraction is not touched here; in the peak-hold modes the next decayStep derives it
    // from the zeroed target and gets 0. Clearing the peak also releases a latched one.
    m_targetLevel = 0.0;
    m_peakLevel = 0.0;
    update();
}

void LevelMeter::setLevel(double level)
{
    // Not clamped, so a level above the range gives a fraction over 1. With a range of -60 to 0, a
    // level of -12 gives 48 / 60 = 0.8.
    const double f = (level - m_minLevel) / (m_maxLevel - m_minLevel);
    // In the peak-hold modes a level at or below the shown bar is ignored, so the bar goes on
    // falling at its own rate instead of jumping down.
    if (m_peakHoldMode == NoPeakHold || f > m_shownLevel) {
        m_targetLevel = m_shownLevel = f;
        m_levelClock = m_clock();
        if (m_peakHoldMode == NoPeakHold) {
            update();
            return;
        }
    }
    if (f > m_peakLevel) {
        // Normally the bar has just been raised to f. After a reset it may still stand higher than
        // f, and the peak then starts from the bar, not below it.
        m_peakLevel = m_shownLevel;
        m_peakClock = m_clock();
    }
    update();
}

void LevelMeter::decayStep()
{
    if (m_peakHoldMode == NoPeakHold)
        return;
    const qint64 now = m_clock();
    const double elapsed = m_levelClock < 0 ? 0.0 : double(now - m_levelClock);
    // The fall is computed from the last accepted level and not from the previous step, so late
    // timer ticks do not change its slope. At 0.0002 per ms a target of 0.8 shows 0.6 after 1000
    // ms and 0 after 4000 ms.
    m_shownLevel = std::max(0.0, m_targetLevel - elapsed * m_decayPerMs);
    // An expired peak drops to the bar and its hold time starts again. A latched peak of 1.0 or
    // more is exempt, which keeps the alarm background on.
    if (m_peakClock >= 0 && now - m_peakClock > peakHoldMs &&
        (m_peakHoldMode != LatchingPeakHold || m_peakLevel < 1.0)) {
        m_peakLevel = m_shownLevel;
        m_peakClock = now;
    }
    update();
}

void LevelMeter::setInverted(bool val)
{
    // A second swap would undo the first, so an unchanged flag must return here. With the ends of
    // 0 to 1 swapped, a level of 0.25 maps to 0.75.
    if (val == m_inverted)
        return;
    std::swap(m_minLevel, m_maxLevel);
    m_inverted = val;
}

void LevelMeter::setColorScheme(const QColor &colorLow, const QColor &colorMid, const QColor &colorHigh,
                                double sectionColorMid)
{
    m_colorLow = colorLow;
    m_colorMid = colorMid;
    m_colorHigh = colorHigh;
    m_sectionColorMid = sectionColorMid;
}

void LevelMeter::setInlineText(const QString &text)
{
    m_inlineText = text;
}

void LevelMeter::setPeakHold(LevelMeter::PeakHoldMode val)
{
    m_peakHoldMode = val;
}

void LevelMeter::setWidth(int width)
{
    m_width = width;
    applySizePolicy();
}

void LevelMeter::setOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    applySizePolicy();
}

void LevelMeter::applySizePolicy()
{
    // m_width is the thickness across the bar; the side along the bar has no minimum and takes the
    // room it gets.
    if (m_orientation == Qt::Vertical) {
        setMinimumSize(m_width, 0);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    } else {
        setMinimumSize(0, m_width);
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    }
}

void LevelMeter::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
}

void LevelMeter::setLeftSideUnrounded(bool val)
{
    m_leftSideUnrounded = val;
}

void LevelMeter::setRange(double minLevel, double maxLevel)
{
    // Callers give the range in its plain order and an inverted meter stores it swapped, so
    // setRange and setInverted have the same result in either order.
    if (m_inverted)
        std::swap(minLevel, maxLevel);
    m_minLevel = minLevel;
    m_maxLevel = maxLevel;
}

void LevelMeter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateRedrawTimer();
}

void LevelMeter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRedrawTimer();
}

void LevelMeter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Enabling and disabling arrive as change events, and a disabled meter must not keep its
    // timer.
    updateRedrawTimer();
}

void LevelMeter::updateRedrawTimer()
{
    // An id of 0 means no timer, so repeated events neither start a second one nor kill one twice.
    const bool wanted = isEnabled() && isVisible();
    if (wanted && m_redrawTimerId == 0) {
        m_redrawTimerId = startTimer(redrawInterval, Qt::CoarseTimer);
    } else if (!wanted && m_redrawTimerId != 0) {
        killTimer(m_redrawTimerId);
        m_redrawTimerId = 0;
    }
}

void LevelMeter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_redrawTimerId)
        decayStep();
    else
        QWidget::timerEvent(event);
}

void LevelMeter::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().brush(QPalette::Window));
    painter.drawRect(event->rect());

    const QRect contents = contentsRect();
    const bool vertical = m_orientation == Qt::Vertical;
    // Covers half of a rounded shape with a square-cornered rectangle in the current brush: the
    // left half of a vertical meter, the top half of a horizontal one.
    const auto drawUnroundedHalf = [&](const QRect &r) {
        if (m_leftSideUnrounded)
            painter.drawRect(vertical ? QRect(r.left(), r.top(), r.width() / 2, r.height())
                                      : QRect(r.left(), r.top(), r.width(), r.height() / 2));
    };

    if (!isEnabled()) {
        painter.setBrush(QBrush(m_background.color(), Qt::Dense4Pattern));
        painter.drawRoundedRect(contents, m_cornerRadius, m_cornerRadius);
        drawUnroundedHalf(contents);
    } else {
        painter.setBrush(m_peakLevel >= 1.0 ? m_backgroundAlarm : m_background);
        painter.drawRoundedRect(contents, m_cornerRadius, m_cornerRadius);
        drawUnroundedHalf(contents);

        // A zero-width range has no fraction to show.
        const bool emptyRange = !(m_maxLevel != m_minLevel);
        const double shown = emptyRange ? 0.0 : paintedFraction(m_shownLevel);
        const double peak = emptyRange ? 0.0 : paintedFraction(m_peakLevel);

        QRect r = contents;
        QLinearGradient gradient;
        QRect marker = r;
        QRect bar = r;
        if (vertical) {
            // Swapping the edges makes the height negative, so the formulas below work from the
            // other end. Edges 0 and 99 become top 99, bottom 0, height -98; a shown fraction of
            // 0.5 then puts the bar's top at 99 - 49 = 50.
            if (m_inverted) {
                const int top = r.top();
                r.setTop(r.bottom());
                r.setBottom(top);
            }
            gradient = QLinearGradient(r.bottomLeft(), r.topLeft());
            marker = r;
            const int markerTop = qRound(r.top() + r.height() * (1.0 - peak));
            marker.setTop(markerTop);
            // For edges 0 to 99 and a peak of 0.8 the marker covers rows 20 to 23; near the empty
            // end it is cut at the edge. The inverted offset is negative because r runs backwards
            // there, and normalized() puts the edges in order before drawing.
            marker.setBottom(m_inverted ? std::max(r.bottom(), markerTop - 5)
                                        : std::min(r.bottom(), markerTop + 3));
            bar = r;
            bar.setTop(qRound(r.top() + (1.0 - shown) * r.height()));
        } else {
            if (m_inverted) {
                const int left = r.left();
                r.setLeft(r.right());
                r.setRight(left);
            }
            gradient = QLinearGradient(r.bottomLeft(), r.bottomRight());
            marker = r;
            const int markerRight = qRound(r.left() + r.width() * peak);
            marker.setRight(markerRight);
            marker.setLeft(m_inverted ? std::min(r.left(), markerRight + 5)
                                      : std::max(r.left(), markerRight - 3));
            bar = r;
            bar.setRight(qRound(r.left() + r.width() * shown));
        }
        gradient.setColorAt(0.0, m_colorLow);
        // QGradient rejects a stop outside 0 to 1, which would lose the middle colour.
        gradient.setColorAt(std::clamp(m_sectionColorMid, 0.0, 1.0), m_colorMid);
        gradient.setColorAt(1.0, m_colorHigh);
        painter.setBrush(gradient);
        if (peak > 0.0)
            painter.drawRect(marker.normalized() & contents);
        bar = bar.normalized() & contents;
        // A small fraction can round to no pixels: 0.001 of 100 rows puts the bar's top at 100,
        // past its bottom at 99.
        if (shown > 0.0 && !bar.isEmpty()) {
            painter.drawRoundedRect(bar, m_cornerRadius, m_cornerRadius);
            drawUnroundedHalf(bar);
        }
    }

    if (!m_inlineText.isEmpty()) {
        painter.save();
        // After turning by 270 degrees about the bottom-left corner, x runs up the widget and y to
        // the right, so the text reads upwards and the contents' height becomes its available
        // width.
        painter.translate(contents.bottomLeft());
        painter.rotate(270);
        painter.setPen(m_textColour);
        painter.setBrush(m_textColour);
        painter.drawText(QRect(m_textPadding, 0, contents.height(), contents.width()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_inlineText);
        painter.restore();
    }
}
