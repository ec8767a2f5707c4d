#pragma once

// The one place where namespace Ost is registered with the meta-object system: every Q_ENUM_NS of Ost lives here,
// since a second Q_NAMESPACE for the same namespace does not link.

#include <QObject>

namespace Ost {
Q_NAMESPACE

// Kind of a structure change of a preset tree.
enum class ChangeType { Add, Remove, Other };
Q_ENUM_NS(ChangeType)

} // namespace Ost
