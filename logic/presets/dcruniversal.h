#pragma once

// The one device-configuration repository of the application, made by the entry before any window.

#include "core/binary/abstractpresetpreprocessor.h"
#include "core/binary/binaryconverter.h"
#include "core/binary/gx/presetpreprocessor.h"
#include "core/preset/deviceconfigrepo.h"
#include "logic/presets/developerpresetdescription.h"
#include "logic/presets/userpresetdescription.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace Tav {

// Meta-type id of Ost::TIAddr ("Ost::TIAddr"), for addresses put into QVariants.
int tiAddrMetaTypeId();

// The eleven description files, resolved against the repository's directory.
struct DescriptionFileList
{
    QString base;          // inheritable configurations the others build on
    QString dsp;           // preset type 6500
    QString dsp1;          // 2000
    QString dsp2;          // 6401
    QString dspUser;       // 6501
    QString virtualMatrix; // 6502, 6504
    QString gx;            // 250, 251, 360
    QString tobr;          // 252
    QString ampXover;      // 4000
    QString ampGlobal;     // 4001, 4003
    QString limits;        // limits table (JSON); empty for none

    // Entries 0 to 9, the description files in reading order.
    QStringList descriptionFiles() const;
};

class DCRUniversal : public Ost::DeviceConfigRepo
{
    Q_OBJECT

public:
    // The files that the program's entry passes with the directory ":/zox".
    static DescriptionFileList builtInFiles();

    // Registers the value comparisons (once per process) and reads every description file; a description
    // error or a failed registration ends the program with its text.
    DCRUniversal(const QDir &directory, const DescriptionFileList &files, QObject *parent = nullptr);
    ~DCRUniversal() override;

    Ost::PresetDescription *description(int presetTypeId) const override;
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int presetTypeId) const override;
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId deviceTypeId) const override;
    // Valid and empty when no limits file is named.
    Ost::HwParamsRepo *hwParams() const override;
    // Between preset trees and binary images; a child of the repository.
    Ost::BinaryConverter *converter() const { return m_converter; }

private:
    // Declared in member order: destroyed in reverse, the limits table after the descriptions bound to it.
    std::unique_ptr<Ost::HwParamsRepo> m_limitsTable;
    std::unique_ptr<DeveloperPresetDescription> m_dsp;
    std::unique_ptr<DeveloperPresetDescription> m_dsp1;
    std::unique_ptr<DeveloperPresetDescription> m_dsp2;
    std::unique_ptr<UserPresetDescription> m_user;
    std::unique_ptr<Ost::PresetDescription> m_virtualMatrix;
    std::unique_ptr<Ost::PresetDescription> m_gx;
    std::unique_ptr<Ost::PresetDescription> m_tobr;
    std::unique_ptr<DeveloperPresetDescription> m_ampXover;
    std::unique_ptr<Ost::PresetDescription> m_ampGlobal;
    std::unique_ptr<Ost::TrivialPresetPreprocessor> m_trivialPreprocessor;
    std::unique_ptr<GxBin::PresetPreprocessor> m_gxPreprocessor;
    Ost::BinaryConverter *m_converter;
    std::map<int, Ost::PresetDescription *> m_byPresetType;
};

} // namespace Tav
