/*
 * Loads the base file and then the description files with one loader, and answers lookups by type
 * id with pointers into what it owns. Ids that name the same file share one description, so a
 * change made through one id shows under the others.
 */
#pragma once

// The built-in description files, read from the source tree as start-up reads them, keyed by preset type id.

#include "core/preset/descriptionloader.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/presetdescription.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace OstTest {

inline QString zoxPath(const QString &file)
{
    // tests/data, or found from this source file when the test runs without its environment.
    QString data = qEnvironmentVariable("OST_TEST_DATA");
    // The fallback climbs from tests/core/preset to tests/data, so both ways reach resources/zox
    // by the same relative path.
    if (data.isEmpty())
        data = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../data");
    return QDir(data).filePath("../../resources/zox/" + file);
}

struct TypeFile
{
    int presetTypeId;
    const char *file;
    // Whether the description gets the shared limits. Only the first row of a file is asked, so
    // rows naming the same file must agree.
    bool limits;
};

const TypeFile kBuiltinTypes[] = {
    {6500, "dsp.zox", false},
    {2000, "dsp1.zox", false},
    {6401, "dsp2.zox", false},
    {6501, "dsp_user.zox", true},
    {6502, "virtual_matrix.zox", false},
    {6504, "virtual_matrix.zox", false},
    {250, "gx.zox", false},
    {251, "gx.zox", false},
    {360, "gx.zox", false},
    {252, "tobr.zox", false},
    {4000, "dsp_amp_xover.zox", false},
    {4001, "dsp_amp_global.zox", true},
    {4003, "dsp_amp_global.zox", true},
};

// Throws what the loader throws.
class BuiltinDescriptions
{
public:
    BuiltinDescriptions()
    {
        Ost::DescriptionLoader loader;
        loader.loadBase(zoxPath("system_base.zox"));
        std::map<QString, Ost::PresetDescription *> byFile;
        for (const TypeFile &t : kBuiltinTypes) {
            // The reference is to the map's own slot, null on first sight of a file; assigning d
            // below fills it for later rows.
            Ost::PresetDescription *&d = byFile[t.file];
            if (!d) {
                m_owned.emplace_back(new Ost::PresetDescription(t.limits ? &m_limits : nullptr));
                d = m_owned.back().get();
                loader.load(zoxPath(t.file), d);
            }
            m_byType[t.presetTypeId] = d;
        }
    }

    // Null for an id not in the table; otherwise the pointer is borrowed and ends with this
    // object.
    Ost::PresetDescription *description(int presetTypeId) const
    {
        const auto it = m_byType.find(presetTypeId);
        return it == m_byType.end() ? nullptr : it->second;
    }
    Ost::HwParamsRepo *limits() const { return const_cast<Ost::HwParamsRepo *>(&m_limits); }

private:
    // Declared before m_owned, so it is destroyed after the descriptions that were given its
    // address.
    Ost::HwParamsRepo m_limits;
    std::vector<std::unique_ptr<Ost::PresetDescription>> m_owned;
    std::map<int, Ost::PresetDescription *> m_byType;
};

} // namespace OstTest
