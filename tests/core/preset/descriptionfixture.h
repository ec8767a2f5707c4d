/*
 * Turns description XML held in a byte array into a filled preset description, with no file on
 * disk. descriptionFrom creates a fresh description and a fresh loader and hands both to
 * readDescription, which runs the loader over an in-memory device. Code that needs its own loader,
 * or wants to look at the description after a failed read, calls readDescription itself.
 * presetTestXml supplies a complete document to feed in.
 */
#pragma once

// Reads an inline description file for tests.

#include "core/preset/descriptionloader.h"
#include "core/preset/presetdescription.h"

#include <QBuffer>
#include <QByteArray>

#include <memory>

inline void readDescription(Ost::DescriptionLoader &loader, const QByteArray &xml, Ost::PresetDescription *into)
{
    // QBuffer takes a pointer to a non-const array, hence the local copy. The buffer keeps that
    // pointer, so data must be declared before it and outlive it.
    QByteArray data = xml;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    loader.read(&buffer, into);
}

// The caller owns the result. The loader is gone on return, so the description must stand without
// it; if reading throws, the unique_ptr frees the half-filled description.
inline std::unique_ptr<Ost::PresetDescription> descriptionFrom(const QByteArray &xml,
                                                               const Ost::HwParamsRepo *limits = nullptr)
{
    std::unique_ptr<Ost::PresetDescription> d(new Ost::PresetDescription(limits));
    Ost::DescriptionLoader loader;
    readDescription(loader, xml, d.get());
    return d;
}

// configuration > device > name, label, input (3..8) > gain; output (2..8) > gain, level, eqtype, count.
inline QByteArray presetTestXml()
{
    // The XML declaration must be the very first text of a document, so nothing may come between
    // the opening parenthesis and it. A family may name only item types that the document defines,
    // and a child without element counts is held to exactly one, as name and label are here.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="test">
  <root-item>configuration</root-item>
  <routing-matrix>true</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Input</name><xml-tag>input</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>double</type>
    <min>-80</min><max>20</max><transform-factor>10</transform-factor><transform-offset>800</transform-offset>
  </tree-item-properties>
  <tree-item-properties><name>Level</name><xml-tag>level</xml-tag><type>double</type><min>0</min><max>100</max>
  </tree-item-properties>
  <tree-item-properties><name>Name</name><xml-tag>name</xml-tag><type>QString</type><max>22</max></tree-item-properties>
  <tree-item-properties><name>Label</name><xml-tag>label</xml-tag><type>QString</type></tree-item-properties>
  <tree-item-properties><name>EQ type</name><xml-tag>eqtype</xml-tag><type>enum</type>
    <value-list><value0>Low Pass 6</value0><value1>High Pass 6</value1><value2>Low Shelf</value2>
      <value3>High Shelf</value3><value4>Bell</value4></value-list>
  </tree-item-properties>
  <tree-item-properties><name>Count</name><xml-tag>count</xml-tag><type>int</type><min>0</min><max>10</max>
  </tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>name</xml-tag></child>
    <child><xml-tag>label</xml-tag></child>
    <child><xml-tag>input</xml-tag><min-elements>3</min-elements><max-elements>8</max-elements></child>
    <child><xml-tag>output</xml-tag><min-elements>2</min-elements><max-elements>8</max-elements></child>
  </family>
  <family><parent>input</parent><child><xml-tag>gain</xml-tag></child></family>
  <family>
    <parent>output</parent>
    <child><xml-tag>gain</xml-tag></child><child><xml-tag>level</xml-tag></child>
    <child><xml-tag>eqtype</xml-tag></child><child><xml-tag>count</xml-tag></child>
  </family>
</configuration>
)";
}
