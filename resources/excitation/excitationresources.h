#pragma once

// Registers the built-in excitation spectra under ":/qem/excitation_spectra". Call once before the first one
// is read; further calls do nothing.
void ostInitExcitationResources();
