/*
 * Maps the identifier check onto validator states, so that an input field accepts unfinished text
 * while typing but refuses characters that make it invalid.
 */
#include "logic/presets/systemidvalidator.h"

#include "logic/presets/presetidentifiers.h"

namespace Tav {

SystemIdValidator::SystemIdValidator(int kind, QObject *parent) : QValidator(parent), m_kind(kind) {}

QValidator::State SystemIdValidator::validate(QString &text, int &) const
{
    switch (checkSystemId(text, m_kind)) {
    case 0:
        return Acceptable;
    case 1:
        return Intermediate;
    default:
        return Invalid;
    }
}

} // namespace Tav
