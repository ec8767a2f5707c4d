#pragma once

// The crossover presets of every loaded package's preset database as one list, "Local Library". Refreshed when
// the library list model resets. GUI thread only.

#include "core/preset/xoverpresetinfolist.h"
#include "logic/speakerlib/wbxdddfacade.h"

#include <QPointer>

namespace Tav {

class SpeakerLibraryModel;

class WbxDddFacadeBuiltInLib : public WbxDddFacade, public Ost::XoverPresetInfoProvider
{
    Q_OBJECT

public:
    // The model must outlive the facade.
    explicit WbxDddFacadeBuiltInLib(SpeakerLibraryModel *model, QObject *parent = nullptr);
    ~WbxDddFacadeBuiltInLib() override;

    bool isLocalLibrary() const override { return true; }
    DbManager *presetDb() const override { return nullptr; }
    QString displayName() const override;
    XoverPresetListModel *xoverPresetListModel() const override { return m_presets; }
    SpeakerLibrary *speakerLibrary() const override;

    Ost::XoverPresetInfo xoverPresetInfo(const Ost::XoverPresetKey &key) const override;

private:
    void update();

    QPointer<SpeakerLibraryModel> m_model;
    XoverPresetListModel *m_presets; // a child
};

} // namespace Tav
