#pragma once

#include <QValidator>

namespace Tav {

// Identifier fields of a speaker definition, by the kinds of checkSystemId.
class SystemIdValidator : public QValidator
{
    Q_OBJECT

public:
    explicit SystemIdValidator(int kind, QObject *parent = nullptr);

    State validate(QString &text, int &position) const override;

private:
    const int m_kind;
};

} // namespace Tav
