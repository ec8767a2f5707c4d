/*
 * Lays out a minus and a plus button side by side and passes their clicks on as the widget's own
 * signals, so its users need no access to the buttons.
 */
#include "ui/editing/plusminuswidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

namespace {

// The parent owns the button. The name must be Latin-1 text.
QPushButton *flatIconButton(QWidget *parent, const char *name, const QString &icon)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setIcon(QIcon(icon));
    return button;
}

} // namespace

PlusMinusWidget::PlusMinusWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlusMinusWidget"));
    resize(58, 24);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_minusButton = flatIconButton(this, "minusButton", QStringLiteral(":/ost_icons/remove_icon"));
    m_plusButton = flatIconButton(this, "plusButton", QStringLiteral("://resources/mono/plus32.png"));
    layout->addWidget(m_minusButton);
    layout->addWidget(m_plusButton);
    // Signals are connected straight to signals; the checked argument of clicked is dropped.
    connect(m_plusButton, &QPushButton::clicked, this, &PlusMinusWidget::plusClicked);
    connect(m_minusButton, &QPushButton::clicked, this, &PlusMinusWidget::minusClicked);
}

// A disabled button emits no clicks, so this also silences plusClicked.
void PlusMinusWidget::setPlusEnabled(bool enabled)
{
    m_plusButton->setEnabled(enabled);
}

void PlusMinusWidget::setMinusEnabled(bool enabled)
{
    m_minusButton->setEnabled(enabled);
}
