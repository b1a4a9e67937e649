#pragma once

#include <QIcon>

namespace pavona {

// The program's icon for the window and the tray: the PNG renderings built into the program,
// one per theme size, so no SVG engine is loaded to draw it.
[[nodiscard]] QIcon pavonaIcon();

}  // namespace pavona
