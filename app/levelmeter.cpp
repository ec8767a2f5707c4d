/*
 * Defines the shared redraw interval, 20 ms until the entry sets another.
 */
#include "app/levelmeter.h"

int LevelMeter::redrawInterval = 20;
