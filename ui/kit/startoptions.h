#pragma once

// What the command line asked for beyond the constructor arguments of the main window; the entry writes it
// once after parsing, the windows read it.

namespace OstGui {

struct StartOptions
{
    bool developerMode = false;     // "d3v"
    bool demoFolderDevices = false; // "d3mo": demo devices from every file of the demo folder
    int redrawInterval = 20;        // ms, "redrawItv" when valid
};

const StartOptions &startOptions();
// Only the entry calls it.
void setStartOptions(const StartOptions &options);

} // namespace OstGui
