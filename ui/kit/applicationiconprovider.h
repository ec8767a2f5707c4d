#pragma once

#include "ui/kit/globalstyleparams.h"

// Icons of the application's themes: the custom theme of a live styling directory with an "icons" entry, or
// the built-in monochrome set in its colour variants.
class ApplicationIconProvider : public GlobalStyleParams::IconProvider
{
public:
    ~ApplicationIconProvider() override;

    QIcon icon(const QString &name, int kind, const QString &checkedName) override;
    QIcon speakerIcon() override;
    QIcon indexIcon(int index, bool flag) override;

    // The themed icon; kind 0 for push buttons, any other for tables and menus. A checked name adds the on
    // state.
    static QIcon loadIcon(const QString &name, int kind, const QString &checkedName);
};
