#include "ui/kit/settingswriter.h"

#include "core/preset/filewritefailure.h"
#include "ui/kit/userdialogs.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>
#include <QVariantMap>

namespace OstGui {

namespace {

QString settingsTr(const char *text)
{
    return QCoreApplication::translate("OstGui::SettingsWriter", text);
}

// A refused write was told, and no write succeeded since.
bool g_refusalTold = false;

QVariantMap contentOf(const QSettings &settings)
{
    QVariantMap content;
    for (const QString &key : settings.allKeys())
        content.insert(key, settings.value(key));
    return content;
}

} // namespace

bool writeSettings(const std::function<void(QSettings &settings)> &write)
{
    QSettings settings;
    const QVariantMap before = contentOf(settings);
    write(settings);
    // What the file holds already needs no write: a read-only or full folder is no news then.
    if (contentOf(settings) == before)
        return true;
    settings.sync();
    // A file that Qt could not parse whole is written over all the same: only a refused write counts.
    if (settings.status() != QSettings::AccessError) {
        g_refusalTold = false;
        return true;
    }
    const QString file = settings.fileName();
    const QString text =
        Ost::writeFailureText(settingsTr("The setting"), file, Ost::fileWriteFailureCause(file),
                              settingsTr("the file could not be written"));
    qCritical().noquote() << text;
    if (g_refusalTold)
        return false;
    g_refusalTold = true;
    userDialogs().messageBox(QMessageBox::Warning, QApplication::activeWindow(),
                             settingsTr("Settings Not Saved"),
                             text + QLatin1Char(' ') + settingsTr("Settings changed now may not be kept."),
                             QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    return false;
}

bool storeSetting(const QString &key, const QVariant &value)
{
    return writeSettings([&](QSettings &settings) { settings.setValue(key, value); });
}

bool removeSettings(const QStringList &keys)
{
    return writeSettings([&](QSettings &settings) {
        for (const QString &key : keys)
            settings.remove(key);
    });
}

} // namespace OstGui
