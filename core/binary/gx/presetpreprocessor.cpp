/*
 * Splits a device preset into one clone per component, each holding its own run of outputs, and
 * joins such parts back into one preset. The out-division in the preset's context drives the
 * split: entry i says how many consecutive outputs go to component i. Joining checks the component
 * indexes, appends the outputs in list order and stores the counts as the new out-division, so the
 * result can be split again along the same lines.
 */
#include "core/binary/gx/presetpreprocessor.h"

#include "core/binary/gx/presetcontext.h"
#include "core/binary/presettreeutils.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"

#include <QDebug>

#include <memory>
#include <vector>

using namespace Ost;

namespace GxBin {

namespace {

const QString kComponentIdx = QStringLiteral("component-idx");

// The component index sits in the one device child that carries it; presets of single-component types have none.
TIAddr componentIdxAddr(const DPreset &preset)
{
    for (const TreeItem *c : preset.deviceItem()->childItems())
        if (c->hasChild(kComponentIdx))
            return TIAddr{"device", c->xmlTag(), kComponentIdx};
    return {};
}

const QString kOutputTag = QStringLiteral("output");

// -1 means that the part carries no index, which unprocess() accepts at any position. A value that
// does not convert to int reads as 0, so it passes on the first part and is refused on a later
// one.
int componentIndex(const DPreset &part)
{
    const TIAddr addr = componentIdxAddr(part);
    if (addr.isEmpty() || !part.contains(addr))
        return -1;
    bool ok = false;
    const int idx = part.value(addr).toInt(&ok);
    return ok ? idx : 0;
}

void setComponentIndex(DPreset &part, int idx)
{
    const TIAddr addr = componentIdxAddr(part);
    if (!addr.isEmpty())
        part.setValueIfExists(addr, idx);
}

// An empty vector stands for a missing out-division and for one of an unsuitable type. split()
// then makes no parts, and preprocess() reports 0 components in the preset.
QVector<int> outDivisionOf(const DPreset &preset)
{
    static const TIAddr addr{"context", "out-division"};
    if (!preset.contains(addr))
        return {};
    const QVariant v = preset.value(addr);
    return v.canConvert<QVector<int>>() ? v.value<QVector<int>>() : QVector<int>();
}

QList<DPreset *> split(const DPreset &preset, const DeviceData &device)
{
    const int pti = preset.presetTypeId();
    const QVector<int> division = outDivisionOf(preset);
    qDebug() << "split Out Division:" << division;

    const QList<TreeItem *> outputs = preset.deviceItem()->children(kOutputTag);
    if (!division.isEmpty()) {
        // A division that does not cover the outputs exactly would drop outputs or reach past the last one.
        int sum = 0;
        // The sum alone is not enough: with 4 outputs, {5, -1} adds up to 4 but would read past
        // the last output.
        bool negative = false;
        for (int n : division) {
            negative = negative || n < 0;
            sum += n;
        }
        if (negative || sum != outputs.size())
            throw PresetIncompatible(
                presetDeviceName(preset), device.name(),
                QStringLiteral("Output number mismatch: %1 in out-division, %2 in preset")
                    .arg(sum)
                    .arg(outputs.size()));
    }

    // The unique_ptrs own the finished parts until the loop is done, so an exception on a later
    // part frees the earlier ones.
    std::vector<std::unique_ptr<DPreset>> parts;
    int first = 0;
    for (int i = 0; i < division.size(); ++i) {
        std::unique_ptr<DPreset> part(preset.clone());
        setComponentIndex(*part, i);
        TreeItem *target = part->deviceItem();
        // The clone starts with all outputs of the preset; they are removed so that just this
        // component's share is appended. The sources are read from the original preset, not from
        // the clone.
        target->removeChildren(kOutputTag);
        for (int m = 1; m <= division.at(i); ++m) {
            // first counts the outputs given to earlier components. With division {2, 3},
            // component 1 has first = 2 and takes outputs 2, 3 and 4 for m = 1 to 3.
            const TreeItem *source = outputs.at(first + m - 1);
            target->appendChild(source->clone());
            qDebug() << "part" << i << ", output:" << m
                     << ", delay:" << source->childValue("delay").toDouble();
        }
        part->setPresetTypeId(pti);
        parts.push_back(std::move(part));
        first += division.at(i);
    }
    QList<DPreset *> result;
    for (auto &p : parts)
        result.append(p.release());
    return result;
}

} // namespace

PresetPreprocessor::PresetPreprocessor(const DeviceConfigRepo *repository) : m_repository(repository) {}

QList<DPreset *> PresetPreprocessor::preprocess(const DPreset &preset, const DeviceData &device)
{
    const int c = m_repository->componentCount(device);
    // An empty list, not a list with one clone, says that the device needs no split.
    if (c <= 1)
        return {};
    const QList<DPreset *> parts = split(preset, device);
    // split() compares the division with the outputs, this check compares its length with the
    // device. The parts are still owned here and must be deleted before the throw; qDeleteAll
    // leaves the list filled, so parts.size() in the message stays right.
    if (parts.size() != c) {
        qDeleteAll(parts);
        throw PresetIncompatible(
            presetDeviceName(preset), device.name(),
            QStringLiteral("Component number mismatch: %1 in device, %2 in preset").arg(c).arg(parts.size()));
    }
    return parts;
}

// A single part is changed in place and returned itself, while several parts stay as they are and
// a new preset is returned. Code that frees the parts afterwards has to tell the two cases apart.
DPreset *PresetPreprocessor::unprocess(const QList<DPreset *> &parts, const DeviceData &device)
{
    if (parts.isEmpty())
        throw PresetUnprocessingError(0, QStringLiteral("Need at least one preset part"));
    // The braces make a vector with one element, the first part's output count; parentheses would
    // make that many zeros. Parts with 2 and 3 outputs end up as {2, 3}.
    QVector<int> division{parts.first()->deviceItem()->childCount(kOutputTag)};

    DPreset *joined = nullptr;
    if (parts.size() == 1) {
        joined = parts.first();
        setComponentIndex(*joined, -1);
    } else {
        const int n = parts.size();
        const int firstIdx = componentIndex(*parts.first());
        if (firstIdx != -1 && firstIdx != 0)
            throw PresetUnprocessingError(
                n, QStringLiteral("Wrong component idx: %1 (on initial component)").arg(firstIdx));
        for (int k = 1; k < n; ++k) {
            // The list order is the component order: part k must carry index k or none at all.
            const int idx = componentIndex(*parts.at(k));
            if (idx != -1 && idx != k)
                throw PresetUnprocessingError(
                    n, QStringLiteral("Wrong component idx: %1 (on component %2)").arg(idx).arg(k));
        }
        std::unique_ptr<DPreset> result(parts.first()->clone());
        TreeItem *target = result->deviceItem();
        for (int k = 1; k < n; ++k) {
            const QList<TreeItem *> outputs = parts.at(k)->deviceItem()->children(kOutputTag);
            for (const TreeItem *o : outputs)
                target->appendChild(o->clone());
            division.append(outputs.size());
        }
        setComponentIndex(*result, -1);
        result->setParent(parts.first()->parent());
        joined = result.release();
    }
    auto context = std::make_shared<GxBin::PresetContext>(device.deviceTypeId());
    // Filled before the context is attached, because setting the field later would notify nobody.
    context->outDivision = division;
    joined->setContext(context);
    return joined;
}

} // namespace GxBin
