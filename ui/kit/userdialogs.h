#pragma once

// The one seam through which windows ask or show something modally: message boxes, file dialogs and dialogs
// run with exec. The default shows the real Qt dialogs; tests install their own answers.

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

namespace OstGui {

class UserDialogs
{
public:
    virtual ~UserDialogs();

    // The button chosen.
    virtual QMessageBox::StandardButton
    messageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
               Qt::TextFormat format = Qt::AutoText);
    // A warning box with one OK button.
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);

    // Empty when the user cancelled; selectedFilter, when given, receives the filter chosen.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter, QString *selectedFilter = nullptr);
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &path,
                                 const QString &filter, QString *selectedFilter = nullptr);

    // Runs the dialog modally; its result code.
    virtual int exec(QDialog *dialog);
};

// The installed seam, or the default one when none is installed. GUI thread only.
UserDialogs &userDialogs();
// Installs a seam that the caller keeps alive; null puts the default back.
void setUserDialogs(UserDialogs *dialogs);

// Tells the user where an export wrote: an information box over parent with the text shown as plain text (a
// path may hold anything).
void reportExported(QWidget *parent, const QString &title, const QString &text);

// Where a save dialog starts: a bare file name goes into the user's documents folder (the home folder when
// there is none), and so do a documents or desktop folder that does not exist and the name of a file whose
// folder does not exist; other paths stay.
QString saveDialogStartPath(const QString &path);

} // namespace OstGui

// Asks for a file name to save; when the file name (folders aside) has no ".", appends the suffix of the
// first pattern of the selected filter ("zip-Archives (*.zip)" gives ".zip"). Empty when the user cancelled.
QString getSaveFileNameWithSuffix(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter);
