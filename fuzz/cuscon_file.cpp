// A custom-controller file as a user may hand it in: whatever is read must be a definition with the display
// block size the reader starts from, and values only beside a definition they match.

#include "fuzz/fuzzinput.h"
#include "logic/cuscon/cusconfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".cuscon"));
    const auto [definition, values] = Tav::Cus::readCusConFile(file.write(data, size));
    if (values && (!definition || !definition->matchesValues(*values)))
        abort();
    if (definition && definition->displayBlockSize != Ost::CusConDefinition::WrittenDisplayBlockSize)
        abort();
    return 0;
}
