#pragma once

// A handle on one preset-library package of a speaker library, to ask for its version. GUI thread only.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Tav {

class SpeakerLibrary;

class WbxPresetLibFacade : public QObject
{
    Q_OBJECT

public:
    // Asks the owned library when one is given, else the borrowed one, which must outlive the facade.
    WbxPresetLibFacade(SpeakerLibrary *library, const QString &presetLibraryId,
                       std::unique_ptr<SpeakerLibrary> ownLibrary = nullptr, QObject *parent = nullptr);
    ~WbxPresetLibFacade() override;

    // The package's "version"; empty when the library knows no package of that id.
    std::optional<int> packageVersion() const;

    SpeakerLibrary *library() const { return m_ownLibrary ? m_ownLibrary.get() : m_library; }
    const QString &presetLibraryId() const { return m_presetLibraryId; }

private:
    std::unique_ptr<SpeakerLibrary> m_ownLibrary;
    QString m_presetLibraryId;
    SpeakerLibrary *m_library;
};

} // namespace Tav
