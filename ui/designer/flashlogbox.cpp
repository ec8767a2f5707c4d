/*
 * Runs one flash of the project and shows its output in a modal log. exec starts the run through
 * the preset manager, whose output signal fills the log and whose finish signal reaches
 * allowClosing. Until then the button only requests a cancel, and the box stays open even after
 * that request, because closing waits for the finish signal.
 */
#include "ui/designer/flashlogbox.h"

#include "ui/designer/presetmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

FlashLogBox::FlashLogBox(PresetManager *presetManager, int hardwareVersion, QWidget *parent)
    : QDialog(parent), m_presetManager(presetManager), m_hardwareVersion(hardwareVersion),
      m_log(new QPlainTextEdit(this)), m_button(new QPushButton(tr("Cancel"), this))
{
    m_log->setMinimumSize(470, 250);
    // The customized hints leave out a close button, in keeping with reject, which refuses to
    // close during a run.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(tr("Flashing Device ..."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_log);
    layout->addWidget(m_button);

    connect(m_button, &QPushButton::clicked, this, &FlashLogBox::cancelRequested);
    connect(m_presetManager, &PresetManager::logOutputAvailable, this, &FlashLogBox::appendToLog);
    connect(m_presetManager, &PresetManager::flashProjectFinished, this, &FlashLogBox::allowClosing);
    connect(this, &FlashLogBox::cancelRequested, m_presetManager, &PresetManager::abortFlashing);
}

int FlashLogBox::exec()
{
    m_presetManager->flashProject(m_hardwareVersion);
    return QDialog::exec();
}

void FlashLogBox::reject()
{
    // Escape and a close request both come here.
    if (m_finished)
        QDialog::reject();
}

void FlashLogBox::appendToLog(const QString &text)
{
    // insertText adds no line break of its own, so pieces of output join up exactly as they
    // arrive.
    m_log->textCursor().insertText(text);
}

void FlashLogBox::allowClosing(int errorCode)
{
    qDebug() << "Flash finished:" << QString::number(errorCode, 16);
    m_log->appendHtml(outcomeText(errorCode));
    // Without this flag the Close button would have no effect, since closing a dialog goes through
    // reject.
    m_finished = true;
    // Drops the button's cancel connection too, so a click on Close no longer asks the manager to
    // abort.
    m_button->disconnect();
    connect(m_button, &QPushButton::clicked, this, &QDialog::close);
    m_button->setText(tr("Close"));
}

QString FlashLogBox::outcomeText(int errorCode)
{
    if (errorCode == -1)
        return tr("<b>Failed to flash device.");
    if (errorCode == 0)
        return tr("<b>Flash finished successfully.</b>");
    // Codes other than -1 and 0 are shown in hexadecimal, padded with spaces to eight places: 26
    // appears as "1a" after six spaces.
    return tr("<b>Flash exited with error code %1.</b><br/><p>NOTE: This dialogue is used for flashing DSP "
              "modules <i>without built-in USB connector</i>. To upload a project onto a device <i>with "
              "built-in USB connector</i>, please use the option <b>Upload Designer Project</b> in the "
              "Device "
              "Menu inside the %2 Manager window.</p>")
        .arg(QStringLiteral("%1").arg(errorCode, 8, 16, QLatin1Char(' ')),
             QCoreApplication::applicationName());
}
