#pragma once

// A view of the crossover presets of one source of speaker definitions, for the parts of the program that
// offer those presets. GUI thread only.

#include <QObject>
#include <QString>

namespace Tav {

class DbManager;
class SpeakerLibrary;
class XoverPresetListModel;

class WbxDddFacade : public QObject
{
    Q_OBJECT

public:
    explicit WbxDddFacade(QObject *parent = nullptr);
    ~WbxDddFacade() override;

    // True for the facade over the library's own packages.
    virtual bool isLocalLibrary() const = 0;
    // The one preset database behind the facade; null when its presets come from several.
    virtual DbManager *presetDb() const = 0;
    virtual QString displayName() const = 0;
    virtual XoverPresetListModel *xoverPresetListModel() const = 0;
    // Null once the library is gone.
    virtual SpeakerLibrary *speakerLibrary() const = 0;
};

} // namespace Tav
