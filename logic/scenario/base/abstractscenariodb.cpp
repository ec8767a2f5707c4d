/*
 * Derives the speaker library from the model that the subclass supplies, asking again on each call
 * and passing a missing model on as null.
 */
#include "logic/scenario/base/abstractscenariodb.h"

#include "logic/speakerlib/speakerlibrarymodel.h"

namespace Tav {

AbstractScenarioDb::AbstractScenarioDb(QObject *parent) : QObject(parent) {}

AbstractScenarioDb::~AbstractScenarioDb() = default;

ProperSpeakerLibrary *AbstractScenarioDb::speakerLibrary() const
{
    SpeakerLibraryModel *model = speakerLibraryModel();
    return model ? model->speakerLibrary() : nullptr;
}

} // namespace Tav
