#pragma once

#include <QByteArray>

namespace Ost {

// Key text of the preset cipher (encryptPreset / decryptPreset). Stored presets, exports and speaker-library
// packages depend on it, so the built-in text is the default; start-up may replace it once (for instance from a
// setting) before any preset is read or written. Never log or show it. Thread-safe.
QByteArray presetKeyText();

// An empty text restores the built-in default.
void setPresetKeyText(const QByteArray &keyText);

} // namespace Ost
