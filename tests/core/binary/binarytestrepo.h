#pragma once

// A repository over the built-in description files that hands out the image mappers of the families built so
// far, as the application's repository does.

#include "core/binary/kyr/presetbinaryfilemapper.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"

#include "tests/core/preset/builtindescriptions.h"

#include <memory>

class BinaryTestRepo : public Ost::DeviceConfigRepo
{
public:
    Ost::PresetDescription *description(int presetTypeId) const override
    {
        return m_descriptions.description(presetTypeId);
    }
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int presetTypeId) const override
    {
        Ost::PresetDescription *d = description(presetTypeId);
        switch (presetTypeId) {
        case 6401:
        case 6500:
            return new KyrBin::PresetBinaryFileMapper(d);
        default:
            return nullptr;
        }
    }
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId) const override { return nullptr; }
    Ost::HwParamsRepo *hwParams() const override { return m_descriptions.limits(); }

    std::unique_ptr<Ost::PresetBinaryFileMapperInterface> mapper(int presetTypeId) const
    {
        return std::unique_ptr<Ost::PresetBinaryFileMapperInterface>(binaryMapper(presetTypeId));
    }
    std::unique_ptr<Ost::DPreset> preset(int presetTypeId) const
    {
        return std::unique_ptr<Ost::DPreset>(createPreset(presetTypeId));
    }

private:
    OstTest::BuiltinDescriptions m_descriptions;
};

// One repository per test executable: loading the files takes a while.
inline const BinaryTestRepo &binaryTestRepo()
{
    static const BinaryTestRepo repo;
    return repo;
}
