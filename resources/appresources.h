#pragma once

// Registers the style, the icon set and the images under ":/". A static library drops unreferenced resources,
// so the style set-up calls this once before reading them; further calls do nothing.
void ostInitAppResources();
