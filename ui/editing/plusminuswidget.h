#pragma once

// The add and remove buttons that the configuration tabs put in the corner of their output tabs. GUI thread.

#include <QWidget>

class QPushButton;

class PlusMinusWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlusMinusWidget(QWidget *parent = nullptr);

    void setPlusEnabled(bool enabled);
    void setMinusEnabled(bool enabled);

Q_SIGNALS:
    void plusClicked();
    void minusClicked();

private:
    QPushButton *m_minusButton;
    QPushButton *m_plusButton;
};
