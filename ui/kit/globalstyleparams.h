#pragma once

// The application-wide style parameters that a style sheet cannot hand to custom-painted widgets: a hidden
// widget whose properties the application sheet sets through "qproperty-" entries of a rule for this class.
// It also holds the icon provider and caches the icons it builds. GUI thread only.

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPair>
#include <QPen>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>

class GlobalStyleParams : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor linkIndicatorInSync MEMBER m_linkIndicatorInSync READ linkIndicatorInSync)
    Q_PROPERTY(QColor linkIndicatorSyncing MEMBER m_linkIndicatorSyncing READ linkIndicatorSyncing)
    Q_PROPERTY(QColor linkIndicatorOutOfSync MEMBER m_linkIndicatorOutOfSync READ linkIndicatorOutOfSync)
    Q_PROPERTY(QColor meterLevelLow MEMBER m_meterLevelLow READ meterLevelLow)
    Q_PROPERTY(QColor meterLevelMid MEMBER m_meterLevelMid READ meterLevelMid)
    Q_PROPERTY(QColor meterLevelLimit MEMBER m_meterLevelLimit READ meterLevelLimit)
    Q_PROPERTY(QColor meterLevelMuteLow MEMBER m_meterLevelMuteLow READ meterLevelMuteLow)
    Q_PROPERTY(QColor meterLevelMuteMid MEMBER m_meterLevelMuteMid READ meterLevelMuteMid)
    Q_PROPERTY(QColor meterLevelMuteLimit MEMBER m_meterLevelMuteLimit READ meterLevelMuteLimit)
    Q_PROPERTY(QColor meterLevelLimiterLow MEMBER m_meterLevelLimiterLow READ meterLevelLimiterLow)
    Q_PROPERTY(QColor meterLevelLimiterMid MEMBER m_meterLevelLimiterMid READ meterLevelLimiterMid)
    Q_PROPERTY(QColor meterBackground MEMBER m_meterBackground READ meterBackground)
    Q_PROPERTY(double meterLevelColourSection MEMBER m_meterLevelColourSection READ meterLevelColourSection)
    Q_PROPERTY(QColor semiAlertFontColor MEMBER m_semiAlertFontColor READ semiAlertFontColor)
    Q_PROPERTY(QColor alertFontColor MEMBER m_alertFontColor READ alertFontColor)
    Q_PROPERTY(QColor tableFontColourWeak MEMBER m_tableFontColourWeak READ tableFontColourWeak)
    Q_PROPERTY(QColor linkFontColor MEMBER m_linkFontColor READ linkFontColor)
    Q_PROPERTY(
        QColor delayAlignColourReference MEMBER m_delayAlignColourReference READ delayAlignColourReference)
    Q_PROPERTY(
        QColor delayAlignColourIrrelevant MEMBER m_delayAlignColourIrrelevant READ delayAlignColourIrrelevant)
    Q_PROPERTY(QColor delayAlignColourContributing MEMBER m_delayAlignColourContributing READ
                   delayAlignColourContributing)
    Q_PROPERTY(
        QColor delayAlignColourIncorrect MEMBER m_delayAlignColourIncorrect READ delayAlignColourIncorrect)
    Q_PROPERTY(QColor eqTableHoverBorder MEMBER m_eqTableHoverBorder READ eqTableHoverBorder)
    Q_PROPERTY(int eqTableIconSize MEMBER m_eqTableIconSize READ eqTableIconSize)
    Q_PROPERTY(QColor listenerObjectBorder MEMBER m_listenerObjectBorder READ listenerObjectBorder)
    Q_PROPERTY(
        QColor listenerObjectBorderActive MEMBER m_listenerObjectBorderActive READ listenerObjectBorderActive)
    Q_PROPERTY(QColor drawOnButtonColour MEMBER m_drawOnButtonColour READ drawOnButtonColour)
    Q_PROPERTY(QColor primaryCurveColour MEMBER m_primaryCurveColour READ primaryCurveColour)
    Q_PROPERTY(QColor devCtlCusConCurveColour MEMBER m_devCtlCusConCurveColour READ devCtlCusConCurveColour)
    Q_PROPERTY(QBrush tableRadioCheckedBrush MEMBER m_tableRadioCheckedBrush READ tableRadioCheckedBrush)
    Q_PROPERTY(QBrush tableRadioHoveredBrush MEMBER m_tableRadioHoveredBrush READ tableRadioHoveredBrush)
    Q_PROPERTY(QColor colourCycleBaseColour MEMBER m_colourCycleBaseColour READ colourCycleBaseColour)
    Q_PROPERTY(double colourCycleHueDistance MEMBER m_colourCycleHueDistance READ colourCycleHueDistance)
    Q_PROPERTY(QColor octaveCycleBaseColour MEMBER m_octaveCycleBaseColour READ octaveCycleBaseColour)
    Q_PROPERTY(
        QColor octaveCycleHighlightColour MEMBER m_octaveCycleHighlightColour READ octaveCycleHighlightColour)
    Q_PROPERTY(int defaultCornerRadius MEMBER m_defaultCornerRadius READ defaultCornerRadius)
    Q_PROPERTY(QBrush mappingColourMap MEMBER m_mappingColourMap READ mappingColourMap)
    Q_PROPERTY(
        QBrush blockItemBackgroundBrush MEMBER m_blockItemBackgroundBrush READ blockItemBackgroundBrush)

public:
    // Builds the icons that widgets ask for by name; kind 0 is for push buttons, any other for tables and
    // menus.
    class IconProvider
    {
    public:
        virtual ~IconProvider();
        virtual QIcon icon(const QString &name, int kind, const QString &checkedName) = 0;
        virtual QIcon speakerIcon() = 0;
        virtual QIcon indexIcon(int index, bool flag) = 0;
    };

    // The one instance, built on the first call (after the application object exists); null once it has been
    // destroyed at shutdown.
    static GlobalStyleParams *instance();
    // Destroys the instance; the entry calls it before the application object goes.
    static void destroyInstance();

    ~GlobalStyleParams() override;

    // Sets the sheet on this widget, keeps the report style, takes over the provider (deleting the previous
    // one) and applies the sheet's property values before it returns. The icon caches are kept.
    void install(const QString &sheet, const QString &reportStyle, IconProvider *provider);
    // Hands the provider over to the caller (null when there is none), e.g. to install it again later; icons
    // that are not cached yet come empty until the next install.
    std::unique_ptr<IconProvider> takeIconProvider();

    QIcon icon(const QString &name, int kind, const QString &checkedName = QString());
    QIcon iconByIndex(int index, bool flag);
    QIcon speakerIcon() const { return m_speakerIcon; }
    QString reportStyle() const { return m_reportStyle; }

    // Colour n of the colour cycle: the base colour's hue advanced by n * hue distance (integer part), modulo
    // 360.
    QColor cycleColour(int n) const;
    QPen devCtlCusConCurvePen() const;

    QColor linkIndicatorInSync() const { return m_linkIndicatorInSync; }
    QColor linkIndicatorSyncing() const { return m_linkIndicatorSyncing; }
    QColor linkIndicatorOutOfSync() const { return m_linkIndicatorOutOfSync; }
    QColor meterLevelLow() const { return m_meterLevelLow; }
    QColor meterLevelMid() const { return m_meterLevelMid; }
    QColor meterLevelLimit() const { return m_meterLevelLimit; }
    QColor meterLevelMuteLow() const { return m_meterLevelMuteLow; }
    QColor meterLevelMuteMid() const { return m_meterLevelMuteMid; }
    QColor meterLevelMuteLimit() const { return m_meterLevelMuteLimit; }
    QColor meterLevelLimiterLow() const { return m_meterLevelLimiterLow; }
    QColor meterLevelLimiterMid() const { return m_meterLevelLimiterMid; }
    QColor meterBackground() const { return m_meterBackground; }
    double meterLevelColourSection() const { return m_meterLevelColourSection; }
    QColor semiAlertFontColor() const { return m_semiAlertFontColor; }
    QColor alertFontColor() const { return m_alertFontColor; }
    QColor tableFontColourWeak() const { return m_tableFontColourWeak; }
    QColor linkFontColor() const { return m_linkFontColor; }
    QColor delayAlignColourReference() const { return m_delayAlignColourReference; }
    QColor delayAlignColourIrrelevant() const { return m_delayAlignColourIrrelevant; }
    QColor delayAlignColourContributing() const { return m_delayAlignColourContributing; }
    QColor delayAlignColourIncorrect() const { return m_delayAlignColourIncorrect; }
    QColor eqTableHoverBorder() const { return m_eqTableHoverBorder; }
    int eqTableIconSize() const { return m_eqTableIconSize; }
    QColor listenerObjectBorder() const { return m_listenerObjectBorder; }
    QColor listenerObjectBorderActive() const { return m_listenerObjectBorderActive; }
    QColor drawOnButtonColour() const { return m_drawOnButtonColour; }
    QColor primaryCurveColour() const { return m_primaryCurveColour; }
    QColor devCtlCusConCurveColour() const { return m_devCtlCusConCurveColour; }
    QBrush tableRadioCheckedBrush() const { return m_tableRadioCheckedBrush; }
    QBrush tableRadioHoveredBrush() const { return m_tableRadioHoveredBrush; }
    QColor colourCycleBaseColour() const { return m_colourCycleBaseColour; }
    double colourCycleHueDistance() const { return m_colourCycleHueDistance; }
    QColor octaveCycleBaseColour() const { return m_octaveCycleBaseColour; }
    QColor octaveCycleHighlightColour() const { return m_octaveCycleHighlightColour; }
    int defaultCornerRadius() const { return m_defaultCornerRadius; }
    QBrush mappingColourMap() const { return m_mappingColourMap; }
    QBrush blockItemBackgroundBrush() const { return m_blockItemBackgroundBrush; }

private:
    GlobalStyleParams();

    QColor m_linkIndicatorInSync{Qt::green};
    QColor m_linkIndicatorSyncing{Qt::yellow};
    QColor m_linkIndicatorOutOfSync{Qt::red};
    QColor m_meterLevelLow{Qt::darkGreen};
    QColor m_meterLevelMid{Qt::green};
    QColor m_meterLevelLimit{Qt::red};
    QColor m_meterLevelMuteLow{QColor(80, 80, 80)};
    QColor m_meterLevelMuteMid{QColor(100, 100, 100)};
    QColor m_meterLevelMuteLimit{QColor(120, 120, 120)};
    QColor m_meterLevelLimiterLow{Qt::yellow};
    QColor m_meterLevelLimiterMid{Qt::yellow};
    QColor m_meterBackground{Qt::black};
    double m_meterLevelColourSection = 0.67;
    QColor m_semiAlertFontColor{Qt::darkYellow};
    QColor m_alertFontColor{Qt::red};
    QColor m_tableFontColourWeak{Qt::gray};
    QColor m_linkFontColor{Qt::blue};
    QColor m_delayAlignColourReference{Qt::white};
    QColor m_delayAlignColourIrrelevant{Qt::gray};
    QColor m_delayAlignColourContributing{Qt::blue};
    QColor m_delayAlignColourIncorrect{Qt::red};
    QColor m_eqTableHoverBorder{Qt::blue};
    int m_eqTableIconSize = 20;
    QColor m_listenerObjectBorder{Qt::lightGray};
    QColor m_listenerObjectBorderActive{Qt::white};
    QColor m_drawOnButtonColour{Qt::black};
    QColor m_primaryCurveColour{Qt::white};
    QColor m_devCtlCusConCurveColour{Qt::yellow};
    QBrush m_tableRadioCheckedBrush{QBrush(Qt::white)};
    QBrush m_tableRadioHoveredBrush{QBrush(Qt::gray)};
    QColor m_colourCycleBaseColour{Qt::yellow};
    double m_colourCycleHueDistance = 97.5;
    QColor m_octaveCycleBaseColour{QColor::fromHsv(330, 160, 190)};
    QColor m_octaveCycleHighlightColour{QColor::fromHsv(330, 160, 220)};
    int m_defaultCornerRadius = 0;
    QBrush m_mappingColourMap{QBrush(Qt::white)};
    QBrush m_blockItemBackgroundBrush{QBrush(Qt::black)};

    std::unique_ptr<IconProvider> m_iconProvider;
    QIcon m_speakerIcon;
    QHash<QPair<QString, int>, QIcon> m_iconCache;
    QHash<QPair<int, bool>, QIcon> m_indexIconCache;
    QString m_reportStyle;
};

namespace OstGui {

// Emphasised: solid, width 2; otherwise the colour with alpha 120 as a default pen.
QPen curvePen(const QColor &colour, bool emphasised);
// A solid pen of width 2 in the colour and a solid brush of the colour with alpha 40.
std::pair<QPen, QBrush> penAndBrushFor(const QColor &colour);
// The pen with its opacity lowered by 0.2 and its width by 1, neither below 0.
QPen fadedPen(const QPen &pen);

} // namespace OstGui
