#pragma once

#include <QLabel>
#include <QPointer>

// A question-mark icon that opens a pop-up explanation below itself; a click anywhere in the window closes
// it.
class PopUpExplicationIcon : public QLabel
{
    Q_OBJECT

public:
    explicit PopUpExplicationIcon(QWidget *parent);

    void setExplanation(const QString &text);
    QLabel *popUp() const { return m_popUp; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePopUp();
    void hidePopUp();

    QPointer<QWidget> m_window;
    QLabel *m_popUp;
};
