#pragma once

#include <QColor>
#include <QSlider>

#include <optional>

namespace OstGui {

// A slider that shows a second position, the marker, as a band across the groove (hidden where the handle
// covers it); with showSumMark also an arrow and a "Σ" beside it.
class FancySlider : public QSlider
{
    Q_OBJECT
    Q_PROPERTY(int markerWidth MEMBER markerWidth)
    Q_PROPERTY(QColor markerColor MEMBER markerColor NOTIFY markerColorChanged)
    Q_PROPERTY(int arrowHeight MEMBER arrowHeight)
    Q_PROPERTY(int arrowWidth MEMBER arrowWidth)
    Q_PROPERTY(int arrowPad MEMBER arrowPad)
    Q_PROPERTY(int textPad MEMBER textPad)

public:
    explicit FancySlider(QWidget *parent = nullptr);
    explicit FancySlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    std::optional<int> marker() const { return m_marker; }
    // Repaints only when presence or value changed.
    void setMarker(std::optional<int> marker);

    int markerWidth = 5; // px
    QColor markerColor{Qt::black};
    int arrowHeight = 6;
    int arrowWidth = 4;
    int arrowPad = 2;
    int textPad = 2;
    bool showSumMark = false;

Q_SIGNALS:
    void markerColorChanged(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> m_marker;
};

} // namespace OstGui
