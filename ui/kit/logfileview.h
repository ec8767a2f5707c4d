#pragma once

// A small dialog that shows the current log file and exports the log directory as a zip archive for support.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace Ost {
class LogFile;
}

class LogFileView : public QDialog
{
    Q_OBJECT

public:
    // Takes the log file's name from the record (empty when the log goes to the console); reads nothing yet.
    explicit LogFileView(QWidget *parent = nullptr);
    LogFileView(Ost::LogFile &log, QWidget *parent);

    // Shows the whole file anew. A file that cannot be read shows "Failed to read logfile." and disables the
    // export; false then.
    bool refresh();
    // Asks for a zip file (on the desktop, or in the documents folder when there is no desktop) and packs the
    // files directly in the log directory into it; tells where it wrote, or that it failed.
    void exportLogs();

private:
    Ost::LogFile &m_log;
    QString m_logFilePath;
    QPlainTextEdit *m_textView = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_exportButton = nullptr;
};
