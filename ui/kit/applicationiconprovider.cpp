/*
 * Builds the icons that the style parameters hand out. Themed icons go through loadIcon, which
 * picks a folder pattern by kind and reads a normal and a disabled image for each state. Speaker
 * icons use fixed resource paths, while index icons are cut from the badges in the shared item
 * look, which loadStyleSheet must have filled before.
 */
#include "ui/kit/applicationiconprovider.h"

#include "core/preset/outsidefile.h"
#include "ui/kit/appstyle.h"
#include "ui/kit/guihelpers.h"

#include <QDebug>
#include <QDir>
#include <QPixmap>

namespace {

struct Theme
{
    QString pattern; // %1 variant, %2 name
    QString normal;
    QString disabled;
};

// The icon folder is looked up anew on each call. In the built-in set, kind 0 and the name "play"
// give "://resources/mono/col-2b1803/play.png" for the normal image and "col-000000" for the
// disabled one.
Theme themeFor(int kind)
{
    const bool button = kind == 0;
    if (OstGui::hasCustomIcons()) {
        return {QDir(OstGui::liveStyleDir).filePath(QStringLiteral("icons/%1/%2.png")),
                button ? QStringLiteral("button") : QStringLiteral("table"),
                button ? QStringLiteral("button-disabled") : QStringLiteral("table-disabled")};
    }
    return {QStringLiteral("://resources/mono/col-%1/%2.png"),
            button ? QStringLiteral("2b1803") : QStringLiteral("ffffff"),
            button ? QStringLiteral("000000") : QStringLiteral("808080")};
}

// A live styling folder may hold anything: read as its style files are.
QPixmap readPixmap(const QString &path)
{
    QByteArray bytes;
    QString why;
    QPixmap pixmap;
    // A file that cannot be read or decoded is logged and yields a null pixmap, which
    // QIcon::addPixmap ignores.
    if (!Ost::tryReadOutsideFile(path, OstGui::maxStyleFileBytes, &bytes, &why) || !pixmap.loadFromData(bytes))
        qWarning().noquote() << "Failed to read pixmap from" << path << why;
    return pixmap;
}

void addImages(QIcon &icon, const Theme &theme, const QString &name, QIcon::State state)
{
    icon.addPixmap(readPixmap(theme.pattern.arg(theme.normal, name)), QIcon::Normal, state);
    icon.addPixmap(readPixmap(theme.pattern.arg(theme.disabled, name)), QIcon::Disabled, state);
}

} // namespace

ApplicationIconProvider::~ApplicationIconProvider() = default;

QIcon ApplicationIconProvider::icon(const QString &name, int kind, const QString &checkedName)
{
    return loadIcon(name, kind, checkedName);
}

QIcon ApplicationIconProvider::loadIcon(const QString &name, int kind, const QString &checkedName)
{
    const Theme theme = themeFor(kind);
    QIcon icon;
    addImages(icon, theme, name, QIcon::Off);
    // Without a checked name no On image is added, and QIcon falls back to the Off images for a
    // checked button.
    if (!checkedName.isEmpty())
        addImages(icon, theme, checkedName, QIcon::On);
    return icon;
}

QIcon ApplicationIconProvider::speakerIcon()
{
    QIcon icon;
    // The On state carries the mute picture, so a checkable button shows the muted speaker while
    // it is checked.
    icon.addPixmap(QPixmap(QStringLiteral("://speaker")), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap(QStringLiteral("://speakermute")), QIcon::Normal, QIcon::On);
    icon.addPixmap(QPixmap(QStringLiteral("://speaker-disabled")), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(QPixmap(QStringLiteral("://speakermute-disabled")), QIcon::Disabled, QIcon::On);
    return icon;
}

QIcon ApplicationIconProvider::indexIcon(int index, bool)
{
    const auto &badges = OstGui::sharedItemLook().indexIcons;
    // Callers keep to 0..98; anything else gets an empty icon rather than a read past the end.
    if (index < 0 || static_cast<size_t>(index) >= badges.size())
        return QIcon();
    const int side = GlobalStyleParams::instance()->eqTableIconSize();
    const QSize size = OstGui::dpiScaledSize(QSize(side, side));
    const QIcon &badge = badges[static_cast<size_t>(index)];
    QIcon icon;
    // The badge's disabled look serves as the unchecked picture and its normal look as the checked
    // one. Both are stored under the Normal mode, so an enabled button appears faded until it is
    // checked.
    icon.addPixmap(badge.pixmap(size, QIcon::Disabled), QIcon::Normal, QIcon::Off);
    icon.addPixmap(badge.pixmap(size, QIcon::Normal), QIcon::Normal, QIcon::On);
    return icon;
}
