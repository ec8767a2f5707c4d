#pragma once

// Registers the built-in device descriptions under ":/zox". Call once before the first description is read;
// further calls do nothing.
void ostInitZoxResources();
