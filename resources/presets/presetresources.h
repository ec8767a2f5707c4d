#pragma once

// Registers the Designer's default presets under ":/resources/presets". Call once before the first is read;
// further calls do nothing.
void ostInitPresetResources();
