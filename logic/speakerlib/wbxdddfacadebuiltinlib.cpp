/*
 * Keeps one preset list filled from the library behind a SpeakerLibraryModel. The constructor
 * fills it once, every reset of the model runs update() again, and lookups by key go straight to
 * that list.
 */
#include "logic/speakerlib/wbxdddfacadebuiltinlib.h"

#include "core/preset/exception.h"
#include "logic/persistence/xoverpresetlistmodel.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QDebug>

namespace Tav {

WbxDddFacadeBuiltInLib::WbxDddFacadeBuiltInLib(SpeakerLibraryModel *model, QObject *parent)
    : WbxDddFacade(parent), m_model(model), m_presets(new XoverPresetListModel(this))
{
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, &WbxDddFacadeBuiltInLib::update);
    update();
}

WbxDddFacadeBuiltInLib::~WbxDddFacadeBuiltInLib() = default;

QString WbxDddFacadeBuiltInLib::displayName() const
{
    return tr("Local Library");
}

SpeakerLibrary *WbxDddFacadeBuiltInLib::speakerLibrary() const
{
    // The QPointer turns null when the model is destroyed, which then reads as no library.
    return m_model ? m_model->speakerLibrary() : nullptr;
}

Ost::XoverPresetInfo WbxDddFacadeBuiltInLib::xoverPresetInfo(const Ost::XoverPresetKey &key) const
{
    return m_presets->xoverPresetInfo(key);
}

void WbxDddFacadeBuiltInLib::update()
{
    const SpeakerLibrary *library = speakerLibrary();
    // A library that throws leaves an empty list instead of outdated presets, and the exception
    // does not escape into the signal that called this slot.
    try {
        m_presets->setInfoLists(library ? library->xoverPresetInfoLists()
                                        : QMap<QString, Ost::XoverPresetInfoList>());
    } catch (const Ost::Exception &e) {
        qCritical() << "An unexpected error occurred in updateXpilLib" << e.what();
        m_presets->setInfoLists({});
    }
}

} // namespace Tav
