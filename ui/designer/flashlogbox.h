#pragma once

// The modal box that flashes the Designer project into a DSP module without USB connector and shows the flash
// tool's output; its one button cancels the run and, once the run ended, closes the box.

#include <QDialog>

class PresetManager;
class QPlainTextEdit;
class QPushButton;

class FlashLogBox : public QDialog
{
    Q_OBJECT

public:
    // Hardware version 0: DSP v1..v3, 1: DSP v4. The manager must outlive the box.
    FlashLogBox(PresetManager *presetManager, int hardwareVersion, QWidget *parent = nullptr);

    // The HTML line that ends the log for the outcome of a run.
    static QString outcomeText(int errorCode);

public Q_SLOTS:
    void appendToLog(const QString &text);
    void allowClosing(int errorCode);
    // Starts flashing, then runs the box modally.
    int exec() override;
    // Refused until the run has ended: the box shows its outcome.
    void reject() override;

Q_SIGNALS:
    void cancelRequested();

private:
    PresetManager *m_presetManager;
    int m_hardwareVersion;
    QPlainTextEdit *m_log;
    QPushButton *m_button;
    bool m_finished = false;
};
