#pragma once

// Gives GlobalStyleParams back, when it goes, the sheet, report style and icon provider it had when the guard
// was made: a provider that a test installs (and whatever it points to) goes with the test, so that a later
// test of the same process that asks for an icon never reaches it. The icons cached meanwhile stay.

#include "ui/kit/globalstyleparams.h"

#include <memory>

namespace OstTest {

class StyleParamsGuard
{
public:
    StyleParamsGuard()
        : m_params(GlobalStyleParams::instance()), m_sheet(m_params->styleSheet()),
          m_reportStyle(m_params->reportStyle()), m_provider(m_params->takeIconProvider())
    {
    }
    ~StyleParamsGuard() { m_params->install(m_sheet, m_reportStyle, m_provider.release()); }
    StyleParamsGuard(const StyleParamsGuard &) = delete;
    StyleParamsGuard &operator=(const StyleParamsGuard &) = delete;

private:
    GlobalStyleParams *m_params;
    QString m_sheet;
    QString m_reportStyle;
    std::unique_ptr<GlobalStyleParams::IconProvider> m_provider;
};

} // namespace OstTest
