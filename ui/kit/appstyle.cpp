/*
 * Reads the style variables and sheets, turns them into final style sheet text and installs that
 * with an icon provider. setupApplicationStyle does this once at start-up; loadStyleSheet does it
 * again for a widget and also rebuilds the shared item look. In both, the variables must be read
 * before any sheet, because parseStyleSheet substitutes whatever the global styleVariables holds
 * at that moment. styleFilePath chooses between live folder and built-in resource for each file
 * separately.
 */
#include "ui/kit/appstyle.h"

#include "core/preset/outsidefile.h"
#include "resources/appresources.h"
#include "ui/kit/applicationiconprovider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/groupboxtitlefitter.h"
#include "ui/kit/guihelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <climits>

namespace OstGui {

QString liveStyleDir;
StyleVariables styleVariables;

void setupApplicationStyle(const QString &liveStyleDirectory)
{
    ostInitAppResources();
    // Has to be set before the reads below, since styleFilePath consults it to choose each file.
    liveStyleDir = liveStyleDirectory;
    styleVariables = parseStyleVariables(styleFilePath(QStringLiteral("style-variables.cfg")));
    const QString sheet = parseStyleSheet(QStringLiteral("style.qss"), nullptr);
    // The report sheet stays empty here; loadStyleSheet installs the real one.
    GlobalStyleParams::instance()->install(sheet, QString(), new ApplicationIconProvider);
    // Only sheets loaded from now on use the factor.
    initDpiScale(10);
    installGroupBoxTitleFitter();
}

QString loadStyleSheet(QWidget *widget)
{
    ostInitAppResources();
    // Reading the variables again on each call lets edits in a live folder take effect on a
    // reload.
    styleVariables = parseStyleVariables(styleFilePath(QStringLiteral("style-variables.cfg")));
    if (hasLiveStyleDir())
        qDebug() << (hasCustomIcons() ? "Custom" : "Default") << "icons will be used";
    const QString sheet = parseStyleSheet(QStringLiteral("style.qss"), widget);
    const QString report = parseStyleSheet(QStringLiteral("report.css"), nullptr);
    GlobalStyleParams::instance()->install(sheet, report, new ApplicationIconProvider);

    ItemLook &look = sharedItemLook();
    look.weakColour = QColor::fromHsv(37, 5, 70);
    look.activeIconSize = dpiScaled(20);
    look.iconSize = dpiScaled(18);
    // Cleared first, or a second call would append another 99 badges. The badge for number n ends
    // up at index n - 1, which ApplicationIconProvider::indexIcon relies on.
    look.indexIcons.clear();
    for (int number = 1; number <= 99; ++number)
        look.indexIcons.push_back(indexBadgeIcon(number, widget));
    const GlobalStyleParams *params = GlobalStyleParams::instance();
    look.colourCycleBaseColour = params->colourCycleBaseColour();
    look.colourCycleHueDistance = params->colourCycleHueDistance();
    look.listenerObjectBorder = params->listenerObjectBorder();
    look.listenerObjectBorderActive = params->listenerObjectBorderActive();
    // The instance is fetched at each lookup instead of being captured, so the look holds no
    // pointer to it and gives an empty icon when there is none.
    look.iconLookup = [](const QString &name) {
        GlobalStyleParams *style = GlobalStyleParams::instance();
        return style ? style->icon(name, 0) : QIcon();
    };
    return sheet;
}

bool hasLiveStyleDir()
{
    return !liveStyleDir.isEmpty();
}

QString styleFilePath(const QString &fileName)
{
    if (hasLiveStyleDir()) {
        const QString live = QDir(liveStyleDir).filePath(fileName);
        // A directory of that name does not count; the built-in file is used then.
        if (QFileInfo(live).isFile())
            return live;
    }
    return QStringLiteral(":/") + fileName;
}

bool hasCustomIcons()
{
    // The choice is for the whole set: once the entry exists, themeFor takes all themed icons from
    // it and does not fall back to the built-in set for single names.
    return hasLiveStyleDir() && QFileInfo::exists(QDir(liveStyleDir).filePath(QStringLiteral("icons")));
}

StyleVariables parseStyleVariables(const QString &path)
{
    qDebug() << "Parsing styling variables" << path;
    StyleVariables variables;
    QByteArray bytes;
    QString why;
    if (!Ost::tryReadOutsideFile(path, maxStyleFileBytes, &bytes, &why)) {
        qWarning().noquote() << "Not reading" << path << ":" << why;
        // With an empty list the sheets still load, but their "@" names stay unreplaced.
        return variables;
    }
    bytes.replace('\r', QByteArray());
    QTextStream in(bytes);
    in.setCodec("UTF-8");
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList parts = line.split(QLatin1Char('='));
        // Exactly one "=" is required, so "@a = b=c" is skipped. The "@" test runs before
        // trimming, so an indented line is skipped too.
        if (parts.size() != 2 || !parts.at(0).startsWith(QLatin1Char('@')))
            continue;
        variables.push_back({parts.at(0).trimmed(), parts.at(1).trimmed()});
    }
    // Longest first keeps a name from being replaced inside a longer one: with "@bg" done before
    // "@bg-dark", the latter would become the value of "@bg" followed by "-dark". The stable sort
    // keeps file order among equal lengths, so the first of two definitions of the same name wins.
    std::stable_sort(variables.begin(), variables.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    return variables;
}

QString parseStyleSheet(const QString &fileName, QWidget *widget)
{
    const QString path = styleFilePath(fileName);
    qDebug() << "Parsing stylesheet" << path;
    QByteArray bytes;
    QString why;
    if (!Ost::tryReadOutsideFile(path, maxStyleFileBytes, &bytes, &why))
        qWarning().noquote() << "Not reading" << path << ":" << why;
    return scaleLogicalPixels(QString::fromUtf8(bytes), widget);
}

QString scaleLogicalPixels(QString sheet, QWidget *)
{
    // Variables are replaced before pixels are scaled, so a value such as "12lpx" is scaled as
    // well. A value may also name a variable that comes later in the list, that is, one with a
    // shorter name or an equally long one defined further down.
    for (const auto &variable : qAsConst(styleVariables))
        sheet.replace(variable.first, variable.second, Qt::CaseSensitive);

    static const QRegularExpression logicalPixels(QStringLiteral("(-?\\d+)lpx"));
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = logicalPixels.match(sheet, from);
        if (!match.hasMatch())
            break;
        bool ok = false;
        int value = match.captured(1).toInt(&ok);
        // A number too large for an int counts as 0.
        if (!ok)
            value = 0;
        const QString scaled = QString::number(dpiScaled(value)) + QStringLiteral("px");
        sheet.replace(match.capturedStart(), match.capturedLength(), scaled);
        // The search resumes behind the inserted text, so each number is scaled once. In "margin:
        // 4lpx" the match starts at 8; if dpiScaled(4) gives 6, "6px" is put in and the search
        // goes on at 11.
        from = match.capturedStart() + scaled.size();
    }
    return sheet;
}

QPixmap roundBadgePixmap(const QPen &pen, const QBrush &brush, const QSize &size, const QFont &font,
                         const QColor &textColour, const QString &text, int verticalTextOffset)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = pen.widthF();
    // The outline is drawn centred on the ellipse's edge, so the rectangle is inset by half the
    // pen width plus one pixel. For a pen of 2 on an 18 pixel image it runs from 2 to 16, the
    // outline reaches from 1 to 17, and a clear pixel is left for the smoothed edge.
    const QRectF rect(w / 2 + 1, w / 2 + 1, size.width() - (w + 2), size.height() - (w + 2));
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawEllipse(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(textColour);
    painter.setFont(font);
    // The offset moves the text alone; the ellipse stays in place.
    painter.drawText(rect.translated(0, verticalTextOffset), Qt::AlignHCenter | Qt::AlignVCenter, text);
    return pixmap;
}

QIcon indexBadgeIcon(int number, QWidget *)
{
    QFont font;
    font.setPixelSize(dpiScaled(8));
    font.setBold(true);
    const QString text = QString::number(number);
    struct Look
    {
        QIcon::Mode mode;
        int size;
        QColor fill;
        QColor outline;
        int width;
    };
    // The logical sizes 18 and 20 are the same as iconSize and activeIconSize in loadStyleSheet.
    // The outline colour is also the text colour, so the disabled badge fades as a whole.
    const Look looks[] = {
        {QIcon::Normal, 18, QColor(12, 67, 148, 255), QColor(234, 242, 255, 210), 2},
        {QIcon::Active, 20, QColor(52, 115, 209, 255), QColor(234, 242, 255, 255), 3},
        {QIcon::Disabled, 18, QColor(12, 67, 148, 120), QColor(234, 242, 255, 120), 2},
    };
    QIcon icon;
    for (const Look &look : looks) {
        const QPen pen(QBrush(look.outline), dpiScaledF(look.width), Qt::SolidLine, Qt::SquareCap,
                       Qt::BevelJoin);
        icon.addPixmap(roundBadgePixmap(pen, QBrush(look.fill), dpiScaledSize(QSize(look.size, look.size)),
                                        font, look.outline, text, 0),
                       look.mode, QIcon::Off);
    }
    return icon;
}

} // namespace OstGui
