/*
 * Small helpers for scaling sizes, refreshing styles, placing windows and fitting text. The pixel
 * helpers share one global scale, which initDpiScale derives from the primary screen and the
 * application font, so it has to run before sizes are computed. The style helpers all come down to
 * repolish, which makes a style sheet look at a widget's properties again.
 */
#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextCodec>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace OstGui {

double dpiScale = 1.0;

double computeDpiScale(double logicalDpi, double fontPointSize, double referencePointSize)
{
    // A font set in pixels reports no positive point size, and the reference stands in for it. A
    // font above the reference size does not enlarge the scale, while a smaller one reduces it.
    const double points =
        fontPointSize > 0 ? std::min(referencePointSize, fontPointSize) : referencePointSize;
    // 96 dpi with 8.25 points gives 1.0; 144 dpi with the same size gives 1.5.
    return logicalDpi / 96.0 * points / 8.25;
}

void initDpiScale(double referencePointSize)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    dpiScale = computeDpiScale(dpi, QApplication::font().pointSizeF(), referencePointSize);
}

int dpiScaled(int value)
{
    // Halves round away from zero: 3 at a scale of 1.5 is 4.5 and becomes 5.
    return static_cast<int>(std::lround(value * dpiScale));
}

double dpiScaledF(int value)
{
    return value * dpiScale;
}

QSize dpiScaledSize(const QSize &size)
{
    return QSize(dpiScaled(size.width()), dpiScaled(size.height()));
}

QSize itemSizeForChars(int n)
{
    // The font registered for item views, which may differ from the general application font.
    const QFontMetricsF metrics(QApplication::font("QAbstractItemView"));
    return QSize(static_cast<int>(std::lround(n * metrics.averageCharWidth() * 1.1)),
                 static_cast<int>(std::lround(metrics.height() * 1.5)));
}

void repolish(QWidget *widget)
{
    // Selectors that depend on properties are evaluated when a widget is polished, so changing a
    // property alone does not alter its look.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void repolishRecursively(QWidget *widget)
{
    repolish(widget);
    // Direct children only, since the recursion reaches the deeper ones; a full search would
    // polish them repeatedly.
    const auto children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        repolishRecursively(child);
}

void setBoolFlagProperty(QWidget *widget, const char *name, bool value, bool recursive)
{
    // A property that was never set reads as false, so a first call with false neither sets it nor
    // repolishes.
    if (widget->property(name).toBool() == value)
        return;
    widget->setProperty(name, value);
    if (recursive)
        repolishRecursively(widget);
    else
        repolish(widget);
}

void watchValidity(QLineEdit *lineEdit)
{
    QObject::connect(lineEdit, &QLineEdit::textChanged, lineEdit, [lineEdit] { repolish(lineEdit); });
    // Reads the validator that is set now; one assigned later is not followed, so set it before
    // calling. The line edit as context ends the connection when it is destroyed.
    if (const QValidator *validator = lineEdit->validator())
        QObject::connect(validator, &QValidator::changed, lineEdit, [lineEdit] { repolish(lineEdit); });
}

void showAndActivate(QWidget *window)
{
    // A window that is already visible skips this, so a maximised one stays maximised.
    if (window->isHidden() || window->isMinimized())
        window->showNormal();
    window->activateWindow();
    window->raise();
}

QString htmlBulletList(const QStringList &items)
{
    QString html = QStringLiteral("<ul>");
    for (const QString &item : items)
        html += QStringLiteral("<li>") + item + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

QSize windowFrameAllowance(const QWidget *window)
{
    const int border = dpiScaled(4);
    return QSize(2 * border,
                 window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + 2 * border);
}

QRect keptWithin(QRect rect, const QRect &area)
{
    // QRect's right edge is left + width - 1, hence the + 1. In an area from 0 to 99, a rect of
    // width 30 at 80 moves to 70. The outer max wins for a rect larger than the area, so its top
    // left corner stays visible.
    rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
    return rect;
}

void wrapAtWords(QLabel *label)
{
    label->setWordWrap(true);
    int widest = 0;
    // The label cannot shrink below its longest word. The width is measured once, so call this
    // again after changing the text or font.
    for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
    label->setMinimumWidth(widest);
}

// Estimates the size from the ratio of room to text width, then corrects it in small steps. The
// font comes back unchanged when the text already fits, there is no room or the font has no usable
// size.
QFont fontFittingWidth(const QFont &font, const QString &text, qreal room, double smallestRatio,
                       const QPaintDevice *device)
{
    const auto widestLine = [&](const QFont &f) {
        const QFontMetricsF metrics = device ? QFontMetricsF(f, device) : QFontMetricsF(f);
        qreal widest = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    const qreal full = widestLine(font);
    const bool points = font.pointSizeF() > 0;
    if (room <= 0 || full <= room || (!points && font.pixelSize() <= 0))
        return font;
    const qreal size = points ? font.pointSizeF() : qreal(font.pixelSize());
    const qreal step = points ? 0.25 : 1.0;
    qreal smallest = size * smallestRatio;
    // Pixel sizes are whole numbers and must be at least 1.
    if (!points)
        smallest = std::max(1.0, std::ceil(smallest));
    // Advances do not scale exactly with the size, so the ratio may leave a line a little too wide.
    qreal fitted = points ? size * room / full : std::floor(size * room / full);
    // A 12 point font whose widest line takes 240 in a room of 200 starts at 10 points.
    fitted = std::max(fitted, smallest);
    QFont result = font;
    for (int tries = 0;; ++tries) {
        if (points)
            result.setPointSizeF(fitted);
        else
            result.setPixelSize(int(fitted));
        const qreal next = std::max(smallest, fitted - step);
        // At most three sizes are tried, here 10, 9.75 and 9.5, and the last is returned
        // unmeasured. The text may therefore still be too wide, as it may when the smallest size
        // is reached.
        if (tries == 2 || next >= fitted || next <= 0 || widestLine(result) <= room)
            return result;
        fitted = next;
    }
}

} // namespace OstGui

namespace Ost {

void fitLatin1Name(QString &text, int n)
{
    // With n = 16, a text of 20 characters is cut to 15 at most. Whitespace is collapsed first,
    // but only for a text that is too long; an n of 0 or less empties it.
    if (text.size() >= n)
        text = text.simplified().left(std::max(0, n - 1));
    QTextCodec *latin1 = QTextCodec::codecForName("latin1");
    // The round trip replaces characters that Latin-1 lacks with the codec's substitute, so what
    // remains can be encoded.
    if (!latin1->canEncode(text))
        text = latin1->toUnicode(latin1->fromUnicode(text));
}

} // namespace Ost
