#pragma once

#include <QHash>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class AccordeonWidget;

// One section of an accordion: a checkable title button over its content.
class AccordeonWidgetItem : public QWidget
{
    Q_OBJECT

public:
    AccordeonWidgetItem(QWidget *content, const QString &title, AccordeonWidget *accordion);

    QPushButton *titleButton() const { return m_button; }
    QWidget *content() const { return m_content; }

private:
    QPushButton *m_button;
    QWidget *m_content;
    AccordeonWidget *m_accordion;
};

// A vertical stack of sections that open and close by their title buttons; a closed section gives its stretch
// to the others.
class AccordeonWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AccordeonWidget(QWidget *parent = nullptr);

    AccordeonWidgetItem *addItem(QWidget *content, const QString &title, int stretch);
    // The stretch the section has in the layout now (0 while closed).
    int currentStretch(AccordeonWidgetItem *item) const;

private:
    void setItemOpen(AccordeonWidgetItem *item, bool open);

    QVBoxLayout *m_layout;
    QHash<AccordeonWidgetItem *, int> m_stretch;
};
