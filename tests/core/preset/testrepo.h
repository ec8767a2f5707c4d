/*
 * Keeps parsed descriptions in a map and answers lookups from it, while requests for a mapper or
 * preprocessor get null.
 */
#pragma once

// A repository of descriptions read from inline files, keyed by preset type id.

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/presetdescription.h"

#include "tests/core/preset/descriptionfixture.h"

#include <map>
#include <memory>

class TestRepo : public Ost::DeviceConfigRepo
{
public:
    // Adding an id again destroys its earlier description, so pointers handed out for it become
    // invalid.
    void add(int presetTypeId, const QByteArray &xml) { m_descriptions[presetTypeId] = descriptionFrom(xml); }

    Ost::PresetDescription *description(int presetTypeId) const override
    {
        // An unknown id gives null; the repository keeps ownership of what it returns.
        const auto it = m_descriptions.find(presetTypeId);
        return it == m_descriptions.end() ? nullptr : it->second.get();
    }
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId) const override { return nullptr; }

private:
    std::map<int, std::unique_ptr<Ost::PresetDescription>> m_descriptions;
};
