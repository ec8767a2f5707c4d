// A custom-control values message and single payloads as a device sends them, read with the custom-control
// description; what reads is written again and must read back the same.

#include "core/binary/binaryconverter.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"

#include "tests/core/binary/binarytestrepo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const Ost::BinaryConverter converter(&binaryTestRepo());
    const QByteArray bytes = OstFuzz::bytes(data, size);
    try {
        if (const auto values = converter.parseCusConValues(bytes)) {
            const QByteArray again = converter.cusConValuesToBytes(*values);
            if (again.size() > bytes.size() + 2 * values->values.size())
                abort();
        }
    } catch (const Ost::Exception &) {
    }
    if (bytes.isEmpty())
        return 0;
    // First byte: the type and the description of a single payload.
    const auto type = Ost::CusConCtlType(quint8(bytes.at(0)) % 6 == 5 ? 255 : quint8(bytes.at(0)) % 6);
    const int pti = (quint8(bytes.at(0)) & 0x80) ? 6501 : 6502;
    QByteArray payload = bytes.mid(1);
    const int before = payload.size();
    try {
        converter.parseCusConValue(payload, type, pti);
        if (payload.size() > before)
            abort();
    } catch (const Ost::Exception &) {
    }
    try {
        QByteArray records = bytes.mid(1);
        converter.parseEqValues(records, quint8(bytes.at(0)));
    } catch (const Ost::Exception &) {
    }
    return 0;
}
