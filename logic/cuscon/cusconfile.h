#pragma once

// Custom-controller files ("*.cuscon"): JSON in the layout of cereal's JSON archive holding a controller's
// definition and, optionally, its values. Read only. GUI thread.

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>

namespace Tav::Cus {

// (definition, values): both set; the definition alone when the file holds no usable values; both null when
// the file is unusable. Every failure is logged here; never throws.
using CusConFileContents =
    std::pair<std::unique_ptr<Ost::CusConDefinition>, std::unique_ptr<Ost::CusConValues>>;

// A larger file is refused unread. A controller holding every control a device keeps, each with its
// connections and EQ bands, is some hundred kB of JSON; parsed, a file costs about eighty times its size.
constexpr qint64 maxCusConFileBytes = qint64(1) << 20;

CusConFileContents readCusConFile(const QString &path);

} // namespace Tav::Cus
