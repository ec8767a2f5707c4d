/*
 * Supplies the filter tests with preset descriptions and with a short way to fill in items. One
 * path finds the real description files on disk and loads them through the normal loader; the
 * other returns an XML text to be parsed by the helper from the included description fixture.
 * Callers receive a description, build a preset on it, pick an item and set its values with
 * setChildren. The description has to stay alive as long as presets built on it are in use.
 */
#pragma once

// Descriptions and presets for the tests that build filters from preset items: the built-in "kyr" description
// read from the source tree, and small inline descriptions for values that no built-in file can hold.

#include "core/preset/descriptionloader.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include "tests/core/preset/descriptionfixture.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace OstTest {

// Both ways of finding the data folder must lead to a directory two levels below the source root,
// because the last step climbs up two levels from there. The functions in this header are inline
// so that several test sources can include it without duplicate definitions.
inline QString zoxFile(const QString &name)
{
    // The test environment's data folder (tests/data); a compiler cache can make __FILE__ relative.
    QString data = qEnvironmentVariable("OST_TEST_DATA");
    // An unset variable and an empty one both end up here. __FILE__ names this header, not the
    // including test, so the climb starts at tests/core/dsp, and ../../data leads to tests/data.
    // Moving the header to another depth would break this fallback.
    if (data.isEmpty())
        data = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../../data");
    // With the data folder at tests/data, dsp.zox resolves to
    // tests/data/../../resources/zox/dsp.zox, which is resources/zox/dsp.zox under the source
    // root. Nothing checks that the file exists.
    return QDir(data).filePath("../../resources/zox/" + name);
}

// dsp.zox on its base, as start-up reads it.
inline std::unique_ptr<Ost::PresetDescription> kyrDescription()
{
    // The caller owns the result. The loader is local and is gone when the function returns, so
    // only the description lives on.
    auto d = std::make_unique<Ost::PresetDescription>();
    Ost::DescriptionLoader loader;
    // The base goes into the loader and not into the description, so the same loader object has to
    // read both files, and the base has to come first.
    loader.loadBase(zoxFile("system_base.zox"));
    loader.load(zoxFile("dsp.zox"), d.get());
    return d;
}

// configuration > device > samplerate, output (1..3); output > eq (0..4), filter (0..3), gain, phase-inversion,
// delay-with-unit (0..1), crossover-fir; eq > eqtype (a plain int, so that 11 and -1 can be stored), frequency,
// gain, quality, active; filter > filtertype (int), frequency, characteristic (int), order (int), active;
// crossover-fir > low-pass-only, characteristic, order, frequency (two each), eq (0..4).
inline QByteArray looseItemsXml()
{
    // The XML declaration must be the very first bytes of a document, so the text starts right
    // behind the opening parenthesis, without a line break. Items with a minimum of 0, such as eq,
    // filter and delay-with-unit, have to be created with addChild before use, while the first
    // output is there from the start. New items begin as eqtype 4, characteristic 2, order 2 and
    // inactive, so a test need set only what it is about. An output here has neither a plain delay
    // nor a fir item; tests of those use the built-in description.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="loose">
  <root-item>configuration</root-item>
  <routing-matrix>false</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Filter</name><xml-tag>filter</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Crossover FIR</name><xml-tag>crossover-fir</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Delay with unit</name><xml-tag>delay-with-unit</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Samplerate</name><xml-tag>samplerate</xml-tag><type>double</type>
    <default-value>48000</default-value></tree-item-properties>
  <tree-item-properties><name>EQ type</name><xml-tag>eqtype</xml-tag><type>int</type><default-value>4</default-value>
  </tree-item-properties>
  <tree-item-properties><name>Filter type</name><xml-tag>filtertype</xml-tag><type>int</type></tree-item-properties>
  <tree-item-properties><name>Characteristic</name><xml-tag>characteristic</xml-tag><type>int</type>
    <default-value>2</default-value></tree-item-properties>
  <tree-item-properties><name>Order</name><xml-tag>order</xml-tag><type>int</type><default-value>2</default-value>
  </tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type>double</type>
    <min>20</min><max>24000</max><default-value>1000</default-value><transform-factor>2</transform-factor>
  </tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>double</type>
    <min>-80</min><max>20</max><default-value>0</default-value>
    <transform-factor>10</transform-factor><transform-offset>800</transform-offset></tree-item-properties>
  <tree-item-properties><name>Quality</name><xml-tag>quality</xml-tag><type>double</type>
    <min>0.1</min><max>1000</max><default-value>0.7</default-value><transform-factor>400</transform-factor>
  </tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <tree-item-properties><name>Low pass only</name><xml-tag>low-pass-only</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <tree-item-properties><name>Phase inversion</name><xml-tag>phase-inversion</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <tree-item-properties><name>Delay unit</name><xml-tag>delay-unit</xml-tag><type>int</type></tree-item-properties>
  <tree-item-properties><name>Delay number</name><xml-tag>delay-num</xml-tag><type>double</type>
    <transform-factor>1000</transform-factor></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>samplerate</xml-tag></child>
    <child><xml-tag>output</xml-tag><min-elements>1</min-elements><max-elements>3</max-elements></child>
  </family>
  <family>
    <parent>output</parent>
    <child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>4</max-elements></child>
    <child><xml-tag>filter</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child>
    <child><xml-tag>gain</xml-tag></child>
    <child><xml-tag>phase-inversion</xml-tag></child>
    <child><xml-tag>delay-with-unit</xml-tag><min-elements>0</min-elements><max-elements>1</max-elements></child>
    <child><xml-tag>crossover-fir</xml-tag></child>
  </family>
  <family>
    <parent>eq</parent>
    <child><xml-tag>eqtype</xml-tag></child><child><xml-tag>frequency</xml-tag></child>
    <child><xml-tag>gain</xml-tag></child><child><xml-tag>quality</xml-tag></child>
    <child><xml-tag>active</xml-tag></child>
  </family>
  <family>
    <parent>filter</parent>
    <child><xml-tag>filtertype</xml-tag></child><child><xml-tag>frequency</xml-tag></child>
    <child><xml-tag>characteristic</xml-tag></child><child><xml-tag>order</xml-tag></child>
    <child><xml-tag>active</xml-tag></child>
  </family>
  <family>
    <parent>delay-with-unit</parent>
    <child><xml-tag>delay-unit</xml-tag></child><child><xml-tag>delay-num</xml-tag></child>
  </family>
  <family>
    <parent>crossover-fir</parent>
    <child><xml-tag>low-pass-only</xml-tag></child>
    <child><xml-tag>characteristic</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
    <child><xml-tag>order</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
    <child><xml-tag>frequency</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
    <child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>4</max-elements></child>
  </family>
</configuration>
)";
}

// Sets the children of an item by tag (first child of each tag).
inline void setChildren(Ost::TreeItem *item, std::initializer_list<std::pair<const char *, QVariant>> values)
{
    // Values are set in the order of the list, so a tag given twice ends with the later value.
    // Where a tag occurs several times under one parent, as window-type does, the further ones
    // have to be reached with child(tag, index) instead.
    for (const auto &v : values)
        item->setChildValue(QString::fromLatin1(v.first), v.second);
}

} // namespace OstTest
