/*
 * Gives the binary tests descriptions, mappers, preprocessors and presets through the repository
 * interface that the converter works with. A preset type id leads to a description and from there
 * to a new mapper over it, while a device type id leads to one of two preprocessors the repository
 * keeps for its whole life. The smart-pointer helpers hand ownership of new mappers and presets to
 * the test. All access is const, so tests can share the single instance and make their changes in
 * the presets.
 */
#pragma once

// A repository over the built-in description files that hands out the image mappers and preset preprocessors
// of the families built so far, as the application's repository does.

#include "core/binary/abstractpresetpreprocessor.h"
#include "core/binary/daglobal/presetbinaryfilemapper.h"
#include "core/binary/daxover/presetbinaryfilemapper.h"
#include "core/binary/gx/presetbinaryfilemapper.h"
#include "core/binary/gx/presetpreprocessor.h"
#include "core/binary/kyr/presetbinaryfilemapper.h"
#include "core/binary/kyr/userpresetbinaryfilemapper.h"
#include "core/binary/tobr/presetbinaryfilemapper.h"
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
    // Each call makes a new mapper that the caller has to delete; mapper() does so through its
    // unique_ptr. An id without a case gives null, which the converter turns into its
    // unsupported-id failures.
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int presetTypeId) const override
    {
        Ost::PresetDescription *d = description(presetTypeId);
        switch (presetTypeId) {
        case 250:
        case 251:
        case 360:
            return new GxBin::PresetBinaryFileMapper(d);
        case 252:
            return new TobrBin::PresetBinaryFileMapper(d);
        case 4000:
            return new DAXoverBin::PresetBinaryFileMapper(d);
        case 4001:
            return new DAGlobalBin::PresetBinaryFileMapper(d);
        case 6501:
            return new KyrBin::UserPresetBinaryFileMapper(d);
        case 6401:
        case 6500:
            return new KyrBin::PresetBinaryFileMapper(d);
        default:
            return nullptr;
        }
    }
    // The Gx preprocessor for the device types of preset types 251 and 252.
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId deviceTypeId) const override
    {
        // Unlike the mappers, the preprocessors stay owned by the repository, so callers must not
        // delete the pointer they get.
        switch (int(deviceTypeId)) {
        case 257:
        case 1025:
        case 273:
            return m_gx.get();
        default:
            return m_trivial.get();
        }
    }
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
    // Declared first, so the descriptions exist before m_gx receives the repository pointer and
    // are destroyed after it.
    OstTest::BuiltinDescriptions m_descriptions;
    const std::unique_ptr<Ost::AbstractPresetPreprocessor> m_trivial =
        std::make_unique<Ost::TrivialPresetPreprocessor>();
    const std::unique_ptr<Ost::AbstractPresetPreprocessor> m_gx =
        std::make_unique<GxBin::PresetPreprocessor>(this);
};

// One repository per test executable: loading the files takes a while.
inline const BinaryTestRepo &binaryTestRepo()
{
    // Built on the first call. As the function is inline, all translation units of the executable
    // share this one object.
    static const BinaryTestRepo repo;
    return repo;
}
