#pragma once

#include <QString>

// Writes a 6000 x 4000 JPEG (24 megapixels) with smooth colour and fine
// detail, so it compresses and decodes like a real photo rather than a flat
// fill. False when it cannot be written.
bool WriteBenchPhoto(const QString &path);
