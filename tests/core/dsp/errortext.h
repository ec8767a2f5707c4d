#pragma once

#include <exception>
#include <string>

namespace OstTest {

// The what() of the standard exception f throws, so that a table of cases can compare error texts.
template <typename F> std::string errorText(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace OstTest
