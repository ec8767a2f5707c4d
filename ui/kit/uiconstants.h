#pragma once

// Constants the windows of several subsystems share. Each is built on first use and then never changes; the
// translated texts take the translation installed at that moment. The style state (live styling directory and
// style variables) is OstGui::liveStyleDir and OstGui::styleVariables of ui/kit/appstyle.h.

#include "core/preset/tiaddr.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

namespace OstGui {

// A. 1000 frequencies from 20 Hz to 20 kHz, logarithmically spaced; column headers of the curve import.
const QVector<double> &defaultFrequencyGrid();
const QStringList &pressureHeaderLabels();
const QStringList &levelHeaderLabels();
const QStringList &complexHeaderLabels();

// B. Style sheets and colours of single widgets.
const QString &panelStyleSheet();
const QString &plotControlStyleSheet();
const QString &tableHoverStyleSheet();
const QString &resourceUsageStyleNormal(); // below 90 %
const QString &resourceUsageStyleHigh();   // 90 % to 100 %
const QString &resourceUsageStyleOver();   // above 100 %
const QString &modelIdWarningStyleSheet();
const QColor &modelIdWarningColour();
const QColor &disabledRowBackground();
const QColor &highlightRowBackground();
const QColor &legendBackground();
const QColor &pickerTextBackground();
const QColor &pickerTextColour();
const QString &designerStyleSheet();

// C. Palette of the designer's signal-flow diagram; elements are rounded rectangles of this radius.
constexpr double flowElementRadius = 3.0;
const QBrush &flowBackgroundBrush();
const QBrush &flowElementBrush0();
const QBrush &flowElementBrush1();
const QBrush &flowElementBrush2();
const QBrush &flowElementBrushDisabled();
const QColor &flowElementPen0();
const QColor &flowElementPen1();
const QColor &flowElementPen2();
const QColor &flowTextPen();
const QBrush &flowBlockBrushSimple();
const QBrush &flowBlockBrushCustom();
const QBrush &flowBlockBrushOff();
const QPen &flowBlockTextPen();
const QBrush &flowFilterBrush();
const QBrush &flowOtherFilterBrush();
const QPen &flowConnectionPen();

// D. Device types and preset-tree addresses. In the menu order 0 stands for a separator.
const std::vector<int> &designerRestrictedDeviceTypes();
const std::vector<int> &deviceTypeMenuOrder();
// The device type the Designer's first project takes.
constexpr int firstProjectDeviceType = 140;
const QList<Ost::TIAddr> &inputTypePattern();
const QList<Ost::TIAddr> &inputPattern();
const QStringList &outputInputRefPath();

// E. Package suffix and the demo controller's default files.
const QString &packageFileSuffix();
const QStringList &demoProjectFiles();
const QStringList &demoCustomControlFiles();

} // namespace OstGui
