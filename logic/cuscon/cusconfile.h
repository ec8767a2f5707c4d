#pragma once

// Custom-controller files ("*.cuscon"): JSON in the layout of cereal's JSON archive holding a controller's
// definition and, optionally, its values. Read only. GUI thread.

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"

#include <QString>

#include <memory>
#include <utility>

namespace Tav::Cus {

// (definition, values): both set; the definition alone when the file holds no usable values; both null when
// the file is unusable. Every failure is logged here; never throws.
using CusConFileContents =
    std::pair<std::unique_ptr<Ost::CusConDefinition>, std::unique_ptr<Ost::CusConValues>>;

CusConFileContents readCusConFile(const QString &path);

} // namespace Tav::Cus
