/*
 * Shows one log file as read-only text and exports the log directory as a zip archive. The
 * constructor only builds and connects the widgets; text appears once refresh is called or its
 * button is clicked. Whether that read succeeds decides if the export button is enabled. Export
 * takes the directory from the log record, so the record must outlive the dialog.
 */
#include "ui/kit/logfileview.h"

#include "core/log/logfile.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/userdialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

LogFileView::LogFileView(QWidget *parent) : LogFileView(Ost::logDir(), parent) {}

// The file name is copied here, so a record that later switches to another file is not followed;
// the record itself is held by reference.
LogFileView::LogFileView(Ost::LogFile &log, QWidget *parent)
    : QDialog(parent), m_log(log), m_logFilePath(log.file.fileName())
{
    setObjectName(QStringLiteral("LogFileView"));
    setWindowTitle(tr("%1 Logfile").arg(QCoreApplication::applicationName()));
    resize(736, 446);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_textView->setTabChangesFocus(true);
    // Must come after setReadOnly, which replaces the interaction flags and would take keyboard
    // selection away again.
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_textView);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    m_refreshButton = new QPushButton(tr("Refresh"), this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_exportButton = new QPushButton(tr("Export..."), this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    // Without a style instance the buttons work with their text alone.
    if (GlobalStyleParams *style = GlobalStyleParams::instance()) {
        m_refreshButton->setIcon(style->icon(QStringLiteral("exchange32"), 0));
        m_exportButton->setIcon(style->icon(QStringLiteral("bag32"), 0));
    }
    buttons->addWidget(m_refreshButton);
    buttons->addWidget(m_exportButton);
    layout->addLayout(buttons);
    connect(m_refreshButton, &QPushButton::clicked, this, &LogFileView::refresh);
    connect(m_exportButton, &QPushButton::clicked, this, &LogFileView::exportLogs);
}

bool LogFileView::refresh()
{
    m_textView->clear();
    // Reading uses a handle of its own, so the record's file is neither moved nor closed.
    QFile file(m_logFilePath);
    // A console log has no file; the view says so instead of ending the program.
    if (m_logFilePath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_textView->appendPlainText(tr("Failed to read logfile."));
        // A later refresh that can read the file enables the button again.
        m_exportButton->setEnabled(false);
        return false;
    }
    m_textView->appendPlainText(QString::fromUtf8(file.readAll()));
    m_exportButton->setEnabled(true);
    return true;
}

void LogFileView::exportLogs()
{
    // Both names go into one arg call, which fills the markers in a single pass; with two calls, a
    // marker-like sequence in the first name would be replaced by the second.
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .filePath(QStringLiteral("%1 %2 - logs.zip")
                          .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName()));
    const QString title = tr("Export application logs");
    const QString name =
        getSaveFileNameWithSuffix(this, title, proposed, QStringLiteral("zip-Archives (*.zip)"));
    // Without a name the export ends silently, before anything is written.
    if (name.isEmpty())
        return;
    if (!Ost::zipLogDirectory(m_log.dir, name)) {
        OstGui::userDialogs().warning(this, title, tr("The logs could not be written to %1.").arg(name));
        return;
    }
    OstGui::reportExported(this, tr("Logs Exported"), tr("The logs were written to \"%1\".").arg(name));
}
