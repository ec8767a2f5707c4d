// The first bytes of a firmware file, as identification reads them.

#include "core/device/firmware/firmwareuploader.h"
#include "fuzz/fuzzinput.h"

#include <cstdlib>

// Passes the whole input to identifyHeader, empty input included, and aborts on an inconsistent
// identity. There is no try, so an exception from it also ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    using Ost::FirmwareUploader;
    const FirmwareUploader::Identity id = FirmwareUploader::identifyHeader(OstFuzz::bytes(data, size));
    if (id.format < FirmwareUploader::Fwe || id.format > FirmwareUploader::Unidentified ||
        id.family < FirmwareUploader::QIB || id.family > FirmwareUploader::Other)
        abort();
    // One direction only: a known format may still have the family Other.
    if (id.format == FirmwareUploader::Unidentified && id.family != FirmwareUploader::Other)
        abort();
    return 0;
}
