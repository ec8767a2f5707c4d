/*
 * Stands in for real dialogs so that window code can run without a user. A call is logged with its
 * arguments and then answered: message boxes from the button queue, open and save dialogs from one
 * shared queue, and exec() from a fixed result. Fill the queues before triggering the window code
 * and read the logs afterwards.
 */
#pragma once

// The dialog seam for tests: records what a window asked and answers from queues; installed while it lives.

#include "ui/kit/userdialogs.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

namespace OstTest {

class FakeDialogs : public OstGui::UserDialogs
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    FakeDialogs() { OstGui::setUserDialogs(this); }
    // Puts back null and not an earlier instance, so two of these must not overlap.
    ~FakeDialogs() override { OstGui::setUserDialogs(nullptr); }

    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget *, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton, Qt::TextFormat) override
    {
        boxes.append({icon, title, text, buttons});
        // The parameter hides the member, hence "this->". With no answer queued the default button
        // is returned, or Ok if there is none.
        if (this->buttons.isEmpty())
            return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
        return this->buttons.takeFirst();
    }
    QString openFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter,
                         QString *selectedFilter) override
    {
        openRequests.append({caption, dir, filter});
        return answer(selectedFilter);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &path, const QString &filter,
                         QString *selectedFilter) override
    {
        saveRequests.append({caption, path, filter});
        return answer(selectedFilter);
    }
    int exec(QDialog *dialog) override
    {
        executed.append(dialog);
        return execResult;
    }

    // (path, selected filter) per file dialog, in order; an empty queue answers as a cancel.
    QList<QPair<QString, QString>> saveAnswers;
    QList<QMessageBox::StandardButton> buttons;
    int execResult = QDialog::Rejected;

    QList<Box> boxes;
    QList<QStringList> openRequests;
    QList<QStringList> saveRequests;
    // Plain pointers without ownership; a dialog may be gone by the time a test looks here.
    QList<QDialog *> executed;

private:
    QString answer(QString *selectedFilter)
    {
        if (saveAnswers.isEmpty())
            return {};
        const QPair<QString, QString> a = saveAnswers.takeFirst();
        // The caller may pass null when it does not need the filter.
        if (selectedFilter)
            *selectedFilter = a.second;
        return a.first;
    }
};

} // namespace OstTest
