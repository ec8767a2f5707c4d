#include "ui/kit/userdialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace OstGui {

namespace {

UserDialogs *installed = nullptr;

} // namespace

UserDialogs::~UserDialogs() = default;

QMessageBox::StandardButton UserDialogs::messageBox(QMessageBox::Icon icon, QWidget *parent,
                                                    const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton,
                                                    Qt::TextFormat format)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(format);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton UserDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    return messageBox(QMessageBox::Warning, parent, title, text);
}

QString UserDialogs::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString UserDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &path,
                                  const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter, selectedFilter);
}

int UserDialogs::exec(QDialog *dialog)
{
    return dialog->exec();
}

UserDialogs &userDialogs()
{
    static UserDialogs standard;
    return installed ? *installed : standard;
}

void setUserDialogs(UserDialogs *dialogs)
{
    installed = dialogs;
}

void reportExported(QWidget *parent, const QString &title, const QString &text)
{
    userDialogs().messageBox(QMessageBox::Information, parent, title, text, QMessageBox::Ok,
                             QMessageBox::NoButton, Qt::PlainText);
}

QString saveDialogStartPath(const QString &path)
{
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QFileInfo(documents).isDir() ? documents : home;
    if (path.isEmpty())
        return folder + QLatin1Char('/');
    const QFileInfo info(path);
    // A bare name would open in the working folder of the program.
    if (info.isRelative())
        return QDir(folder).filePath(path);
    // A standard folder that was never made would be proposed as the file name.
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation}) {
        if (!info.exists() && clean == QDir::cleanPath(QStandardPaths::writableLocation(location)))
            return folder + QLatin1Char('/');
    }
    // A file in a folder that does not exist (a desktop never made, a folder deleted since) would open the
    // dialog in the working folder: the name goes into the start folder instead.
    if (!QFileInfo(info.absolutePath()).isDir())
        return QDir(folder).filePath(info.fileName());
    return path;
}

} // namespace OstGui

QString getSaveFileNameWithSuffix(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    QString selected;
    QString path = OstGui::userDialogs().saveFileName(parent, caption, OstGui::saveDialogStartPath(dir),
                                                      filter, &selected);
    // Only the file name counts: a dot in a folder ("/home/u.v/logs") says nothing about a suffix.
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    // The first pattern's suffix only: "Images (*.png *.jpg)" gives ".png"; a bare star gives none.
    static const QRegularExpression suffix(QStringLiteral("\\(\\*([^\\s)]+)"));
    const QRegularExpressionMatch m = suffix.match(selected);
    if (m.hasMatch())
        path += m.captured(1);
    return path;
}
