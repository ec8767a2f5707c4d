#pragma once

// The designer's "Inputs" tab: the gains of the analog, AES and Dante inputs, the fallbacks between them, and
// per output the input that feeds it and whether a user may change it later. AES and Dante controls show only
// where the context offers such inputs. GUI thread.

#include "ui/editing/abstractconfigurationwidget.h"

#include <QList>
#include <QPointer>
#include <QVector>

class CautiousComboBox;
class UiPresetConnector;

class InputConfigurationWidget : public AbstractConfigurationWidget
{
    Q_OBJECT

public:
    static const QList<Ost::TIAddr> &copyValuePatterns();

    explicit InputConfigurationWidget(AbstractPresetManager *manager, QWidget *parent = nullptr);
    ~InputConfigurationWidget() override;

    QString tabTitle() const override;
    void fillInputTypeItems(int n, const QVector<int> &types);
    QString inputTypeText(int type) const;

    const QList<CautiousComboBox *> &inputCombos() const { return m_inputCombos; }

protected:
    void buildOutputPage(QWidget *page, int output) override;
    QWidget *buildGeneralSection() override;
    QWidget *buildInputSection() override;
    void updateOutputPage(int output) override;
    void reload() override;
    void afterOutputWidgetsInitialized() override;
    QString copyActionText() const override;
    void copyToPreset(Ost::DPreset &target) override;
    bool disablesVirtualOutputs() const override { return false; }
    bool disablesOutputsWithoutInput() const override { return false; }

private:
    void onPresetValueChanged(const Ost::TIAddr &address);
    QVector<int> availableInputs() const;

    QPointer<UiPresetConnector> m_connector;
    QList<CautiousComboBox *> m_inputCombos;
};
