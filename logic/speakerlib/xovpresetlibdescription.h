#pragma once

// The description of the crossover preset library that goes with a package ("xov_preset_lib"): manufacturers,
// their product lines and components with the preset ids of each, and the signatures of the preset databases it
// was built from. Kept as written: file order, no merging, ids as plain texts. A plain value.

#include "core/preset/jsonreaders.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Tav {

struct XovPresetLibDescription
{
    struct Component
    {
        QString id;
        QVector<QString> presetIds;
    };
    struct ProductLine
    {
        QString id;
        QVector<Component> components;
    };
    struct Manufacturer
    {
        QString id;
        QString name;
        QVector<ProductLine> productLines;
    };

    XovPresetLibDescription() = default;
    // Every member is required; throws Ost::ConfigurationErrorJP at the first faulty one, nested lists before
    // the strings of their object.
    explicit XovPresetLibDescription(const Ost::JpObject &object);

    QVector<QByteArray> dddSignatures; // decoded from Base64
    QVector<Manufacturer> manufacturers;
};

} // namespace Tav
