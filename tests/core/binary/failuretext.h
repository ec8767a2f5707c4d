#pragma once

// The message of what a call throws, empty when it throws nothing, for tables of refusals.

#include "tests/core/dsp/errortext.h"

#include <QString>

namespace OstTest {

template<typename F> QString failureOf(F &&f)
{
    const std::string text = errorText(std::forward<F>(f));
    return text == "(nothing thrown)" ? QString() : QString::fromStdString(text);
}

} // namespace OstTest
