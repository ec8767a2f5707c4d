#pragma once

// The bar meter of the widget kit: one level as a coloured bar with a falling bar, a held peak and an alarm
// background once the peak reaches full scale; and the small interface meters are driven through.

#include <QBrush>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class LevelMeterInterface
{
public:
    virtual ~LevelMeterInterface() = default;
    // Gradient colours of the empty end, of sectionColorMid (0..1) and of the full end.
    virtual void setColorScheme(const QColor &colorLow, const QColor &colorMid, const QColor &colorHigh,
                                double sectionColorMid) = 0;
    // In the caller's unit (the range is the caller's, e.g. dB).
    virtual void setLevel(double level) = 0;
    virtual double level() const = 0;
};

class LevelMeter : public QWidget, public LevelMeterInterface
{
    Q_OBJECT
    Q_PROPERTY(QBrush background MEMBER m_background)
    Q_PROPERTY(QBrush backgroundAlarm MEMBER m_backgroundAlarm)
    Q_PROPERTY(QColor textColour MEMBER m_textColour)
    Q_PROPERTY(int textPadding MEMBER m_textPadding)

public:
    enum PeakHoldMode
    {
        NoPeakHold = 0,       // the bar follows every level; no fall, no peak
        TimedPeakHold = 1,    // falling bar, peak held for 2 s
        LatchingPeakHold = 2, // as 1, but a full-scale peak stays until reset
    };
    Q_ENUM(PeakHoldMode)

    // Milliseconds since some fixed start; the meter's clocks read it.
    using Clock = std::function<qint64()>;

    // Redraw interval of every meter in ms (1 to 1000); the entry is its only writer.
    static int redrawInterval;

    explicit LevelMeter(QWidget *parent = nullptr);

    void setOrientation(Qt::Orientation orientation);
    Qt::Orientation orientation() const { return m_orientation; }
    double level() const override;

    // Fractions of the range (0 empty, 1 full) as accepted, drawn and held.
    double targetFraction() const { return m_targetLevel; }
    double shownFraction() const { return m_shownLevel; }
    double peakFraction() const { return m_peakLevel; }
    bool isRedrawTimerRunning() const { return m_redrawTimerId != 0; }

    // A clock other than the monotonic one (tests); restarts no clock.
    void setClock(Clock clock);
    // One step of the redraw timer: the fall of the bar and the end of a held peak, then a repaint.
    void decayStep();

public Q_SLOTS:
    void reset();
    void setLevel(double level) override;
    void setInverted(bool val);
    void setColorScheme(const QColor &colorLow, const QColor &colorMid, const QColor &colorHigh,
                        double sectionColorMid) override;
    void setInlineText(const QString &text);
    void setPeakHold(LevelMeter::PeakHoldMode val);
    void setWidth(int width);
    void setCornerRadius(double radius);
    void setLeftSideUnrounded(bool val);
    void setRange(double minLevel, double maxLevel);
    double emptyLevel() const { return m_minLevel; }
    double fullLevel() const { return m_maxLevel; }
    bool isInverted() const { return m_inverted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void updateRedrawTimer();
    void applySizePolicy();

    int m_width = 10;
    double m_minLevel = 0.0;
    double m_maxLevel = 1.0;
    bool m_inverted = false;
    double m_targetLevel = 0.0;
    double m_shownLevel = 0.0;
    double m_decayPerMs = 0.0002;
    double m_peakLevel = 0.0;
    double m_cornerRadius = 0.0;
    bool m_leftSideUnrounded = false;
    QString m_inlineText;
    int m_textPadding = 4;
    PeakHoldMode m_peakHoldMode = TimedPeakHold;
    int m_redrawTimerId = 0;
    Clock m_clock;
    qint64 m_levelClock = -1; // ms of m_clock when a level was last accepted; -1 not yet
    qint64 m_peakClock = -1;
    QBrush m_background{Qt::black};
    QBrush m_backgroundAlarm{Qt::darkRed};
    QColor m_textColour{Qt::white};
    double m_sectionColorMid = 0.8;
    QColor m_colorLow{Qt::darkGreen};
    QColor m_colorMid{Qt::yellow};
    QColor m_colorHigh{Qt::red};
    Qt::Orientation m_orientation = Qt::Vertical;
};
