#pragma once

// The designer's "EQ / Gain" tab: per input the gain, the delay and the master and room EQs, each input a tab
// of its own; per output a group with mute, gain and the delay after the FIR. GUI thread.

#include "ui/editing/abstractconfigurationwidget.h"

#include <QList>
#include <QPointer>

class DelayEditor;
class EqEditor;
class QGroupBox;
class QTabWidget;
class UiPresetConnector;

class EqConfigurationWidget : public AbstractConfigurationWidget
{
    Q_OBJECT

public:
    static constexpr int inputPageCount = 8;

    static const QList<Ost::TIAddr> &copyValuePatterns();
    static const QList<Ost::TIAddr> &inputPatterns();

    explicit EqConfigurationWidget(AbstractPresetManager *manager, QWidget *parent = nullptr);
    ~EqConfigurationWidget() override;

    QString tabTitle() const override;
    int currentInput() const;
    void setCurrentInput(int input);

    QTabWidget *inputTabs() const { return m_inputTabs; }
    const QList<QWidget *> &inputPages() const { return m_inputPages; }
    const QList<EqEditor *> &masterEqEditors() const { return m_masterEqs; }
    const QList<EqEditor *> &roomEqEditors() const { return m_roomEqs; }
    const QList<QGroupBox *> &masterEqGroups() const { return m_masterEqGroups; }
    const QList<DelayEditor *> &delayEditors() const { return m_delayEditors; }

Q_SIGNALS:
    void currentInputChanged();

protected:
    void buildOutputPage(QWidget *page, int output) override;
    QWidget *buildGeneralSection() override;
    void updateOutputPage(int output) override;
    void reload() override;
    QString copyActionText() const override;
    void copyToPreset(Ost::DPreset &target) override;

private:
    void rebuildInputTabs();
    void onPresetValueChanged(const Ost::TIAddr &address);
    void updateDelaySampleRates();
    void updateOddSamplesAllowed();

    QPointer<UiPresetConnector> m_connector;
    QTabWidget *m_inputTabs;
    QList<QWidget *> m_inputPages;
    QList<EqEditor *> m_masterEqs;
    QList<EqEditor *> m_roomEqs;
    QList<QGroupBox *> m_masterEqGroups;
    QList<DelayEditor *> m_delayEditors;
};
