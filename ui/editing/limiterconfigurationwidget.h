#pragma once

// The designer's "Limiter" tab: one limiter editor per output; virtual outputs and outputs without input
// cannot be edited here. GUI thread.

#include "ui/editing/abstractconfigurationwidget.h"

#include <QList>

class LimiterEditor;

namespace Ost {
struct AmplifierCharacteristic;
}

class LimiterConfigurationWidget : public AbstractConfigurationWidget
{
    Q_OBJECT

public:
    static const QList<Ost::TIAddr> &copyValuePatterns();
    static const QList<Ost::TIAddr> &copyItemPatterns();

    explicit LimiterConfigurationWidget(AbstractPresetManager *manager, QWidget *parent = nullptr);
    ~LimiterConfigurationWidget() override;

    QString tabTitle() const override;
    const QList<LimiterEditor *> &editors() const { return m_editors; }

protected:
    void buildOutputPage(QWidget *page, int output) override;
    void updateOutputPage(int output) override;
    QString copyActionText() const override;
    void copyToPreset(Ost::DPreset &target) override;
    bool disablesVirtualOutputs() const override { return true; }

private:
    void refreshEditors();

    Ost::AmplifierCharacteristic *m_characteristic;
    QList<LimiterEditor *> m_editors;
};
