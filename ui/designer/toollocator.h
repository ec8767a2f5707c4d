#pragma once

// Where the Designer finds its external flash tools and boot loaders: the program's own folder first (the
// installation ships them there), then the system's copy of a tool. Every path handed out is absolute, so
// that no search path and no working folder decide which binary runs.

#include <QMap>
#include <QString>
#include <QStringList>

class ToolLocator
{
public:
    // The application's folder and the system's tools.
    ToolLocator();
    // Tools and loaders in folder; a tool not there is taken from systemTools (tool name → absolute path).
    ToolLocator(const QString &folder, const QMap<QString, QString> &systemTools);

    // "srec_cat" → /usr/bin/srec_cat, "flashrom" → /usr/sbin/flashrom; none on Windows.
    static QMap<QString, QString> defaultSystemTools();

    // The executable of the tool (name without ".exe"); when it is found nowhere, the absolute path it would
    // have in the folder, so that starting it fails.
    QString toolPath(const QString &name) const;
    // Where the tool is looked for, in order: the folder, then the system's copy when there is one.
    QStringList candidates(const QString &name) const;
    // The loader file in the folder, absolute; empty for an empty name.
    QString loaderPath(const QString &fileName) const;
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    QMap<QString, QString> m_systemTools;
};
