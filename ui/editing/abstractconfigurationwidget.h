#pragma once

// The common frame of the designer's configuration tabs: a scrolled content area with an optional general
// section, one page per output (at most six), an optional input section, the button that copies the tab's
// settings into another preset of the project, the optional add/remove-output buttons, and the optional glass
// overlay that blocks the tab while the preset's FIRs come from another version of the FIR algorithm.

#include "core/preset/tiaddr.h"

#include <QList>
#include <QString>
#include <QWidget>

class AbstractPresetManager;
class ConfigurationGlassOverlay;
class PlusMinusWidget;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace Ost {
class DPreset;
}

// 0 none, 1 older, 2 newer, 3 both, from the algorithm ids of the active FIRs (an output without a FIR item
// counts as inactive).
int firAlgorithmBlockReason(const Ost::DPreset &preset);
// Marks every FIR that was not imported for recomputation.
void invalidateComputedFirs(Ost::DPreset &preset);
QString firAlgorithmText(int id);
QString presetValueText(const Ost::DPreset *preset, const Ost::TIAddr &address, const QString &fallback);

class ConfigurationGlassOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit ConfigurationGlassOverlay(QWidget *parent = nullptr);
    void showBlockReason(int reason);

    QLabel *label() const { return m_label; }
    QPushButton *button() const { return m_button; }

Q_SIGNALS:
    void unblockedByUser();

private:
    QLabel *m_label;
    QPushButton *m_button;
};

class AbstractConfigurationWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int pageCount = 6;

    AbstractConfigurationWidget(AbstractPresetManager *manager, bool withOutputTabs, bool withOverlay,
                                QWidget *parent = nullptr);
    ~AbstractConfigurationWidget() override;

    void initialize();
    int currentOutputTab() const;
    void setCurrentOutputTab(int output);

    virtual QString tabTitle() const = 0;

    QPushButton *copyButton() const { return m_copyButton; }
    QMenu *copyMenu() const { return m_copyMenu; }
    QTabWidget *outputTabs() const { return m_outputTabs; }
    PlusMinusWidget *plusMinus() const { return m_plusMinus; }
    ConfigurationGlassOverlay *overlay() const { return m_overlay; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    const QList<QWidget *> &pages() const { return m_pages; }

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void currentOutputTabChanged(int outputNo);

protected:
    virtual void buildOutputPage(QWidget *page, int output) = 0;
    virtual QWidget *buildGeneralSection() { return nullptr; }
    virtual QWidget *buildInputSection() { return nullptr; }
    virtual void updateOutputPage(int output) = 0;
    virtual void outputPageHidden(int output) { Q_UNUSED(output) }
    virtual void reload() {}
    virtual void afterOutputWidgetsInitialized() {}
    virtual void invalidateFirs() {}
    virtual void afterOutputTabsUpdated() {}
    virtual int blockReason() { return 0; }
    virtual QString copyActionText() const = 0;
    virtual void copyToPreset(Ost::DPreset &target) = 0;
    virtual bool disablesVirtualOutputs() const { return false; }
    virtual bool disablesOutputsWithoutInput() const { return true; }

    void resizeEvent(QResizeEvent *event) override;

    void updateOutputWidgets();
    void updateOutputCaptions();
    void unblockIfResolved();
    void fitOutputTabsToCurrentPage();

    // The copy procedure of the tabs: values at the value patterns, then the items at the item patterns.
    void copyPatternsToPreset(Ost::DPreset &target, const QList<Ost::TIAddr> &valuePatterns,
                              const QList<Ost::TIAddr> &itemPatterns);

    Ost::DPreset *preset() const { return m_preset; }
    AbstractPresetManager *presetManager() const { return m_manager; }

private:
    void addOutput();
    void removeOutput();
    void fillCopyMenu();
    void copyToPresetRequested(int row);

    Ost::DPreset *m_preset;
    AbstractPresetManager *m_manager;
    bool m_withOutputTabs;
    QScrollArea *m_scrollArea;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QPushButton *m_copyButton;
    QMenu *m_copyMenu;
    QList<QWidget *> m_pages;
    QTabWidget *m_outputTabs = nullptr;
    PlusMinusWidget *m_plusMinus = nullptr;
    ConfigurationGlassOverlay *m_overlay = nullptr;
    bool m_tooManyOutputsWarned = false;
};
