// Design scripts and the result files of earlier design runs: the input is read both ways. Only the readers'
// own errors may leave, and no set's result file name may reach outside its folder.
//
// The seed corpus is made by fuzz/corpus/qem_script.py.

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "fuzz/fuzzinput.h"
#include "tools/scriptedqem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Ost::JpObject input;
    try {
        input = Ost::parseJsonObject(OstFuzz::bytes(data, size), QStringLiteral("script.json"));
    } catch (const Ost::Exception &) {
        return 0;
    }
    try {
        const QVector<Zos::ScriptedQem::RunParameters> sets = Zos::ScriptedQem::readScript(input);
        for (int i = 0; i < sets.size(); ++i) {
            const QString name = Zos::ScriptedQem::resultFileName(sets[i].name, i);
            if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
                __builtin_trap();
            Zos::ScriptedQem::splayParameters(sets[i]);
        }
    } catch (const Ost::Exception &) {
    }
    try {
        for (const Ost::JpObject &entry : Zos::ScriptedQem::readResultEntries(input)) {
            try {
                Zos::ScriptedQem::entryAngles(entry);
                Zos::ScriptedQem::entryOptimInfo(entry);
            } catch (const Ost::Exception &) {
            }
        }
    } catch (const Ost::Exception &) {
    }
    return 0;
}
