#pragma once

// Free helpers of the widget kit: DPI scaling, re-polishing after a dynamic property changed, window raising,
// small HTML fragments and Latin-1 name fitting.

#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPaintDevice;
class QRect;
class QWidget;

namespace OstGui {

// Program-wide scale factor of custom-painted sizes; 1.0 until initDpiScale sets it.
extern double dpiScale;

// (logical DPI / 96) * min(reference, application font point size) / 8.25. A font without a point size counts
// as the reference.
double computeDpiScale(double logicalDpi, double fontPointSize, double referencePointSize);
// Sets dpiScale from the primary screen and the application font.
void initDpiScale(double referencePointSize);

// value * dpiScale, rounded half away from zero.
int dpiScaled(int value);
double dpiScaledF(int value);
QSize dpiScaledSize(const QSize &size);

// A cell size for n characters in the item-view font: n * average width * 1.1 by line height * 1.5.
QSize itemSizeForChars(int n);

void repolish(QWidget *widget);
void repolishRecursively(QWidget *widget);
// Sets a bool dynamic property and re-polishes only when the value changes.
void setBoolFlagProperty(QWidget *widget, const char *name, bool value, bool recursive = false);
// Re-polishes the line edit when its text or validator changes (its validator must be set already).
void watchValidity(QLineEdit *lineEdit);
void showAndActivate(QWidget *window);
// Room to leave for a window's frame before its first show, when the real frame is not known: a title bar and
// borders.
QSize windowFrameAllowance(const QWidget *window);
// The rectangle moved, not resized, so that it lies within area as far as its size allows.
QRect keptWithin(QRect rect, const QRect &area);
// Lets a title take more lines where a narrow layout has no room for it on one, breaking only between words:
// its minimum width is its widest word.
void wrapAtWords(QLabel *label);
// The font made smaller, where the widest line of text is wider than room, until that line fits; never below
// smallestRatio of its size (0 for no limit). Measured for device when one is given.
QFont fontFittingWidth(const QFont &font, const QString &text, qreal room, double smallestRatio,
                       const QPaintDevice *device = nullptr);

QString htmlBulletList(const QStringList &items);

} // namespace OstGui

namespace Ost {

// Fits a name into a device's Latin-1 field of n bytes (n - 1 characters and a terminator): cuts long names
// after simplifying their white space, and replaces characters outside Latin-1 by question marks.
void fitLatin1Name(QString &text, int n);

} // namespace Ost
