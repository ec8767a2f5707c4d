/*
 * Builds the tab that edits the limiters of each output and names the preset addresses its copy
 * action carries over. buildOutputPage() puts one LimiterEditor on a page, and updateOutputPage()
 * later binds that editor to the output's limiter items. A device type change refreshes the
 * editors built so far.
 */
#include "ui/editing/limiterconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/limitereditor.h"

#include <QVBoxLayout>

using Ost::TIAddr;

const QList<TIAddr> &LimiterConfigurationWidget::copyValuePatterns()
{
    static const QList<TIAddr> patterns = [] {
        QList<TIAddr> list;
        list << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "impedance"})
             << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "limiter-type"});
        return list;
    }();
    return patterns;
}

const QList<TIAddr> &LimiterConfigurationWidget::copyItemPatterns()
{
    static const QList<TIAddr> patterns = [] {
        QList<TIAddr> list;
        // Both families are listed because LimiterEditor binds the band items where the preset
        // type knows them and the plain ones elsewhere.
        for (const char *tag : {"band-rmslimiter", "band-peaklimiter", "rmslimiter", "peaklimiter"})
            list << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, tag, TIAddr::AnyIndex{}});
        return list;
    }();
    return patterns;
}

LimiterConfigurationWidget::LimiterConfigurationWidget(AbstractPresetManager *manager, QWidget *parent)
    : AbstractConfigurationWidget(manager, true, false, parent), m_characteristic(manager->projectComponent())
{
    connect(manager, &AbstractPresetManager::deviceTypeChanged, this,
            &LimiterConfigurationWidget::refreshEditors);
}

LimiterConfigurationWidget::~LimiterConfigurationWidget() = default;

QString LimiterConfigurationWidget::tabTitle() const
{
    return tr("Limiter");
}

void LimiterConfigurationWidget::buildOutputPage(QWidget *page, int n)
{
    auto *layout = new QVBoxLayout(page);
    // Without a preset the page keeps an empty layout and no editor is appended, since
    // LimiterEditor connects to the preset in its constructor.
    if (!preset())
        return;
    auto *editor = new LimiterEditor(m_characteristic, preset(), n, page);
    layout->addWidget(editor);
    m_editors.append(editor);
}

void LimiterConfigurationWidget::updateOutputPage(int n)
{
    // The output number doubles as the list index, so pages have to be built in output order; the
    // check covers outputs that got no editor.
    if (n >= 0 && n < m_editors.size())
        m_editors.at(n)->bindLimiters();
}

QString LimiterConfigurationWidget::copyActionText() const
{
    return tr("Copy Limiter Settings to ...");
}

void LimiterConfigurationWidget::copyToPreset(Ost::DPreset &target)
{
    copyPatternsToPreset(target, copyValuePatterns(), copyItemPatterns());
}

void LimiterConfigurationWidget::refreshEditors()
{
    for (LimiterEditor *editor : qAsConst(m_editors))
        editor->refresh();
}
