/*
 * Holds the look and the fixed lists that several windows share: header labels, style sheets,
 * colours, brushes, pens, device type lists and preset addresses. The accessors keep their value
 * in a function-local static and hand out a const reference, so it is built once, at the first
 * call, and the reference stays good until the program ends. Building late also lets the
 * translated labels find a translator, provided it is installed before their first call. Small
 * helpers at the top make the HSV colours, gradient brushes, usage bar sheets and translated
 * texts.
 */
#include "ui/kit/uiconstants.h"

#include "core/dsp/logspace.h"
#include "ui/kit/plothelpers.h"

#include <QCoreApplication>
#include <QRadialGradient>

namespace OstGui {

namespace {

// Hue runs from 0 to 359 degrees, the other three from 0 to 255; QColor::fromHsv returns an
// invalid colour for values outside.
QColor hsv(int h, int s, int v, int a = 255)
{
    return QColor::fromHsv(h, s, v, a);
}

QBrush elementBrush(const QColor &top, const QColor &bottom)
{
    return makeVerticalGradientBrush(top, bottom, 20);
}

// The colour replaces %1, the only place marker in the sheet; a percent sign followed by a digit
// would be taken for another marker. The three usage states share this layout, so a bar changes
// colour without moving.
QString resourceUsageStyle(const char *rgba)
{
    return QStringLiteral("QProgressBar { text-align: center;} QProgressBar::chunk {               "
                          "background-color: %1;               margin: 2px;}")
        .arg(QLatin1String(rgba));
}

// The context "OstGui" is part of the lookup key, so it must match the one in the translation
// files. A text without a translation comes back as written.
QString tr(const char *text)
{
    return QCoreApplication::translate("OstGui", text);
}

} // namespace

const QVector<double> &defaultFrequencyGrid()
{
    static const QVector<double> grid = Ost::logSpace(1000, 20.0, 20000.0);
    return grid;
}

const QStringList &pressureHeaderLabels()
{
    static const QStringList labels{tr("Frequency"), tr("Magnitude [Pa]"), tr("Phase [\u00b0]")};
    return labels;
}

const QStringList &levelHeaderLabels()
{
    static const QStringList labels{tr("Frequency"), tr("Magnitude [dB]"), tr("Phase [\u00b0]")};
    return labels;
}

const QStringList &complexHeaderLabels()
{
    static const QStringList labels{tr("Frequency"), tr("Real [Pa]"), tr("Imag [Pa]")};
    return labels;
}

const QString &panelStyleSheet()
{
    // The label rule clears the background because a QLabel is a QWidget too: under the first rule
    // alone it would paint the translucent colour again and show as a denser patch on the panel.
    static const QString s = QStringLiteral("QWidget {background: rgba(51,43,31,180);border-radius: 2;}"
                                            "QLabel {color: rgb(242, 240, 237);background: transparent;}");
    return s;
}

const QString &plotControlStyleSheet()
{
    // Declarations without a selector apply to the widget the sheet is set on and to its children.
    static const QString s = QStringLiteral(
        "background-color: rgba(0, 0, 0, 0.8);color: rgb(232, 249, 255);border-radius: 2;padding: 2px;");
    return s;
}

const QString &tableHoverStyleSheet()
{
    // The idle item has a transparent border of the same 1px, so the text does not shift when the
    // hover border appears. The hover rule wins although it stands first, since its pseudo-state
    // makes it more specific.
    static const QString s = QStringLiteral("QTableView::item:hover { border: 1px solid rgb(202, 206, 235); "
                                            "margin: 0;}QTableView::item { border: 1px solid rgba(0,0,0,0); "
                                            "margin: 0;}");
    return s;
}

const QString &resourceUsageStyleNormal()
{
    static const QString s = resourceUsageStyle("rgba(69, 130, 230, 0.65)");
    return s;
}

const QString &resourceUsageStyleHigh()
{
    static const QString s = resourceUsageStyle("rgba(243, 243, 35, 0.85)");
    return s;
}

const QString &resourceUsageStyleOver()
{
    static const QString s = resourceUsageStyle("rgba(243, 35, 35, 0.95)");
    return s;
}

const QString &modelIdWarningStyleSheet()
{
    static const QString s = QStringLiteral("\n\t\tcolor: rgb(170, 0, 90);\n");
    return s;
}

// The same colour as in modelIdWarningStyleSheet; change both together.
const QColor &modelIdWarningColour()
{
    static const QColor c(170, 0, 90);
    return c;
}

const QColor &disabledRowBackground()
{
    static const QColor c = hsv(37, 5, 235);
    return c;
}

const QColor &highlightRowBackground()
{
    // Alpha 217 is 0.85 of 255, which makes this the yellow of resourceUsageStyleHigh.
    static const QColor c(243, 243, 35, 217);
    return c;
}

const QColor &legendBackground()
{
    static const QColor c = hsv(217, 79, 43);
    return c;
}

const QColor &pickerTextBackground()
{
    // The colour of legendBackground with alpha 180, about 71 %, so what lies behind the text
    // shows through.
    static const QColor c = hsv(217, 79, 43, 180);
    return c;
}

const QColor &pickerTextColour()
{
    static const QColor c = hsv(217, 25, 245);
    return c;
}

const QString &designerStyleSheet()
{
    static const QString s = [] {
        // Between rules of equal specificity the later one wins, so the order of the muteButton
        // rows counts; :checked:hover has two pseudo-states and outranks the single ones. Property
        // selectors such as isEdited are matched when the widget is polished, so a later property
        // change needs a repolish to show.
        const char *const rules[][2] = {
            {"QTableView QCheckBox", "spacing: 0"},
            {"QTableView QCheckBox::indicator", "width: 25px; height: 25px"},
            {"QwtPlotCanvas", "border: 0; background: #03151B"},
            {"QwtScaleWidget[isEdited=\"true\"]", "border-radius: 2; border: 1px solid #aaa"},
            {"QAbstractSpinBox[isRangeViolated=\"true\"]",
             "background-color: rgba(243, 243, 35, 0.85); height: 18px"},
            {"QLineEdit[acceptableInput=\"false\"]", "border: 1px solid red"},
            {"QPushButton[muteButton=\"true\"]", "border: 3px solid white; border-radius: 2"},
            {"QPushButton[muteButton=\"true\"]:checked", "border-color: red"},
            {"QPushButton[muteButton=\"true\"]:pressed", "border-color: #ffaa77"},
            {"QPushButton[muteButton=\"true\"]:hover", "border-color: #ffffdd"},
            {"QPushButton[muteButton=\"true\"]:checked:hover", "border-color: #ff3333"},
            {"AccordeonWidgetItem > QPushButton", "border-radius: 2; border: 1px solid #aaa; "
                                                  "background-color: #ccc; text-align: left; padding: 3px"},
            {"AccordeonWidgetItem > QPushButton:checked", "background-color: #fdfdfd"},
        };
        QString sheet;
        // The format adds the last semicolon, hence none at the end of the declarations in the
        // table.
        for (const auto &rule : rules)
            sheet += QStringLiteral("\t%1 { %2; }\n").arg(QLatin1String(rule[0]), QLatin1String(rule[1]));
        return sheet;
    }();
    return s;
}

const QBrush &flowBackgroundBrush()
{
    static const QBrush b = [] {
        // Lightest at the focal point, 70 units above the centre, falling from value 250 to 220 at
        // radius 350; beyond that the default pad spread keeps 220.
        QRadialGradient g(QPointF(0, 0), 350, QPointF(0, -70));
        g.setColorAt(0.0, hsv(37, 5, 250));
        g.setColorAt(1.0, hsv(37, 5, 220));
        return QBrush(g);
    }();
    return b;
}

const QBrush &flowElementBrush0()
{
    static const QBrush b = elementBrush(hsv(37, 5, 230), hsv(37, 10, 220));
    return b;
}

// Both stops are 10 higher in value than those of flowElementBrush0: 240 and 230 against 230 and
// 220.
const QBrush &flowElementBrush1()
{
    static const QBrush b = elementBrush(hsv(37, 5, 240), hsv(37, 10, 230));
    return b;
}

const QBrush &flowElementBrush2()
{
    static const QBrush b = elementBrush(Qt::white, hsv(54, 5, 253));
    return b;
}

const QBrush &flowElementBrushDisabled()
{
    static const QBrush b(hsv(37, 5, 160));
    return b;
}

// A colour, not a QPen: a pen made from it is solid and 1 wide unless the caller sets otherwise.
const QColor &flowElementPen0()
{
    static const QColor c = hsv(37, 10, 60);
    return c;
}

const QColor &flowElementPen1()
{
    static const QColor c = hsv(37, 5, 5);
    return c;
}

const QColor &flowElementPen2()
{
    static const QColor c = hsv(37, 2, 2);
    return c;
}

const QColor &flowTextPen()
{
    static const QColor c = hsv(37, 10, 10);
    return c;
}

// The three block brushes share saturation, value and alpha, so the hue alone tells them apart:
// 127 is green, 217 blue, 0 red.
const QBrush &flowBlockBrushSimple()
{
    static const QBrush b(hsv(127, 217, 166, 200));
    return b;
}

const QBrush &flowBlockBrushCustom()
{
    static const QBrush b(hsv(217, 217, 166, 200));
    return b;
}

const QBrush &flowBlockBrushOff()
{
    static const QBrush b(hsv(0, 217, 166, 200));
    return b;
}

const QPen &flowBlockTextPen()
{
    static const QPen p(hsv(37, 5, 240));
    return p;
}

// The green of flowBlockBrushSimple at half its alpha, 100 instead of 200; flowOtherFilterBrush
// does the same with the blue of flowBlockBrushCustom.
const QBrush &flowFilterBrush()
{
    static const QBrush b(hsv(127, 217, 166, 100));
    return b;
}

const QBrush &flowOtherFilterBrush()
{
    static const QBrush b(hsv(217, 217, 166, 100));
    return b;
}

const QPen &flowConnectionPen()
{
    // The total of input 0.
    static const QPen p = curveColor(4, 0, 0);
    return p;
}

const std::vector<int> &designerRestrictedDeviceTypes()
{
    static const std::vector<int> types{134, 64};
    return types;
}

// Five zeros split the list into six groups, so 0 cannot stand for a device type here. The list is
// not sorted as a whole: 136 comes after 157 because it opens the second group.
const std::vector<int> &deviceTypeMenuOrder()
{
    // The names say only the number: each group between separators in numeric order.
    static const std::vector<int> order{128, 129, 130, 131, 132, 133, 140, 141, 142, 143, 144, 145, 146,
                                        147, 148, 149, 150, 151, 152, 155, 156, 157, 0,   136, 137, 138,
                                        139, 153, 0,   154, 176, 0,   135, 0,   134, 0,   64,  65};
    return order;
}

// AnyIndex takes the place of the input number, so one pattern covers this field of every input;
// inputPattern stops one level higher, at the input itself.
const QList<Ost::TIAddr> &inputTypePattern()
{
    static const QList<Ost::TIAddr> p =
        Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}, "inputtype"});
    return p;
}

const QList<Ost::TIAddr> &inputPattern()
{
    static const QList<Ost::TIAddr> p = Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}});
    return p;
}

const QStringList &outputInputRefPath()
{
    static const QStringList path{QStringLiteral("device"), QStringLiteral("output"),
                                  QStringLiteral("input-ref")};
    return path;
}

// Stored without a leading dot, so code that builds a file name must put one in.
const QString &packageFileSuffix()
{
    static const QString suffix = QStringLiteral("wbx");
    return suffix;
}

const QStringList &demoProjectFiles()
{
    // A relative path, resolved against the working directory at the time of use.
    static const QStringList files{QStringLiteral("./demo-device-v1.kyrp")};
    return files;
}

const QStringList &demoCustomControlFiles()
{
    static const QStringList files;
    return files;
}

} // namespace OstGui
