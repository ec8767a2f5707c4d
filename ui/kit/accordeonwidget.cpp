/*
 * Stacks sections whose title buttons drive their contents: a button's toggled signal reaches
 * setItemOpen, which shows or hides the content and rewrites the section's layout stretch. The
 * stretch given to addItem is kept in m_stretch, so that reopening a section can bring it back.
 */
#include "ui/kit/accordeonwidget.h"

#include <QPushButton>
#include <QVBoxLayout>

AccordeonWidgetItem::AccordeonWidgetItem(QWidget *content, const QString &title, AccordeonWidget *accordion)
    : QWidget(accordion), m_button(new QPushButton(title, this)), m_content(content), m_accordion(accordion)
{
    m_button->setCheckable(true);
    // Sections start open; addItem connects toggled only later, so this call does not reach
    // setItemOpen.
    m_button->setChecked(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_button);
    layout->addWidget(content);
}

AccordeonWidget::AccordeonWidget(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 7, 0, 0);
    m_layout->setSpacing(7);
    // This trailing spacer takes the spare height when no section has a stretch, which keeps
    // closed sections at the top.
    m_layout->addStretch();
}

AccordeonWidgetItem *AccordeonWidget::addItem(QWidget *content, const QString &title, int stretch)
{
    auto *item = new AccordeonWidgetItem(content, title, this);
    connect(item->titleButton(), &QPushButton::toggled, this,
            [this, item](bool open) { setItemOpen(item, open); });
    // The spacer must stay last: with two sections count() is 3, and the new one goes in at index
    // 2, before it.
    m_layout->insertWidget(m_layout->count() - 1, item, stretch);
    m_stretch.insert(item, stretch);
    return item;
}

void AccordeonWidget::setItemOpen(AccordeonWidgetItem *item, bool open)
{
    item->content()->setVisible(open);
    m_layout->setStretchFactor(item, open ? m_stretch.value(item) : 0);
}

int AccordeonWidget::currentStretch(AccordeonWidgetItem *item) const
{
    return m_layout->stretch(m_layout->indexOf(item));
}
