#pragma once

// The bar meter of the widget kit. For now only its program-wide redraw interval, which the entry sets from
// the command line before any meter exists.
class LevelMeter
{
public:
    // Redraw interval of every meter in ms (1 to 1000); the entry is its only writer.
    static int redrawInterval;
};
