#pragma once

// Files replaced the way project saves replace them: the complete new content goes to a sibling of the target
// ("<name>~new", numbered when taken), which is flushed to the disk and renamed over the target in one step;
// then the folder's entry is flushed. A write that fails or is killed never loses or half-writes the file it
// replaces, and the siblings such writes leave are removed by the next write to the same target.

#include <QByteArray>
#include <QString>

#include <functional>

namespace Tav {

// Moves from over to (an existing to is replaced in one step); true when done.
using FileReplacer = std::function<bool(const QString &from, const QString &to)>;

enum class DurableReplace {
    Replaced,    // the target holds the new content
    NotWritten,  // the target is untouched and no sibling is left
    SiblingKept, // the complete content stays under the sibling's name: it could not replace the target
};

// rename(2): replaces an existing target, which QFile::rename refuses.
bool renameOver(const QString &from, const QString &to);

// base + firstSuffix when no such file exists, else base + numberedPattern filled with 1, 2, … .
QString uniqueSiblingPath(const QString &base, const QString &firstSuffix, const QString &numberedPattern);

// Removes the siblings (and their SQLite journals) that earlier writes to the target left when they were cut
// short, then answers the sibling for the new content.
QString freshSibling(const QString &target);

// Flushes the complete sibling, renames it over the target and flushes the folder; failures are logged.
DurableReplace replaceWithSibling(const QString &sibling, const QString &target,
                                  const FileReplacer &replace = renameOver);

// The bytes as the new content of the file at path; false with the reason (the old file unchanged).
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error);

} // namespace Tav
