// Device-data blocks as a device delivers them: the type-length scanner itself, the input-priority record scan
// and the model-info records of the raw device-data entries. A 0xFF byte ends a block, so one input carries
// several.

#include "core/preset/ddelist.h"
#include "core/preset/exception.h"
#include "core/preset/inputpriority.h"
#include "core/preset/typelengthrecord.h"
#include "fuzz/fuzzinput.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QList<QByteArray> blocks = OstFuzz::bytes(data, size).split(char(0xFF));
    for (const QByteArray &block : blocks) {
        const int type = block.isEmpty() ? 0 : quint8(block.at(0));
        for (int maxSize : {0, 2, Ost::ModelInfoRecord::Size, Ost::InputPriorityRecordSize, 300}) {
            const Ost::TypeLengthRecord r = Ost::scanTypeLengthRecord(block, type, maxSize);
            if (r.bytes.size() != maxSize || (r.found && (r.length < 1 || r.length > block.size())))
                abort();
        }
    }
    const Ost::InputPriorities entries = Ost::inputPrioritiesFromBlocks(blocks);
    if (entries.size() > Ost::InputPrioritySlotCount)
        abort();
    Ost::inputPriorityTypes(entries);
    for (int i = 0; i < entries.size(); ++i)
        Ost::inputPriorityType(entries, i);
    try {
        Ost::inputPrioritiesFromRecord(blocks.first());
    } catch (const Ost::SplitOffParseFailed &) {
    }

    const Ost::DdeList list(blocks.toVector());
    for (int i = -1; i <= list.size(); ++i) {
        list.modelInfoLength(i);
        const Ost::ModelInfoRecord record = list.entryAt(i);
        record.modelName();
        record.textVendorSerial();
        record.numericVendorSerial();
        record.toByteArray();
        list.modelIdAt(i);
        list.nameAt(i);
    }
    list.summaryName();
    return 0;
}
