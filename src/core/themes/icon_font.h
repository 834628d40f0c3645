#pragma once

#include <QString>

namespace kvt {

// Registers the rounded symbol font that every icon of the screens is drawn with, once per
// process; answers its family name, or an empty text when the font could not be loaded.
QString registerIconFont();

} // namespace kvt
