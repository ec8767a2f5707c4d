#pragma once

// Shared vocabulary of preset trees: the children that make up an EQ band and a crossover filter, the pattern of
// names typed for a device, and the one-byte codes by which live parameter commands address a tag on a device.
// All are built before main() and never change; read them from any thread without locking.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

namespace Ost {

// "eqtype", "frequency", "gain", "quality", "active": the children of an "eq" item, in the order in which an EQ
// band is copied or compared.
extern const QStringList eqParameterTags;
// "characteristic", "filtertype", "frequency", "order", "active": the children of a "filter" item, likewise.
extern const QStringList filterParameterTags;

// Device names: 1 to 22 characters, visible ASCII or U+00C0 … U+00FF at both ends, blanks allowed inside. Meant
// for whole-text matching (a validator, or anchoredPattern()).
extern const QRegularExpression deviceStringPattern;

// Tag text <-> code 1 … 56; both sides unique and ordered. The codes travel to devices and must never change.
using TagCodeTable = boost::bimap<boost::bimaps::set_of<QString>, boost::bimaps::set_of<quint8>>;
extern const TagCodeTable tagCodes;

// Code of a tag (exact, case-sensitive); 0 ("no code") for a tag outside the table.
quint8 tagCode(const QString &tag);
// Tag of a code; a null text for 0 and every code outside the table.
QString tagForCode(int code);

} // namespace Ost
