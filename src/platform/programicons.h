// The pictures the windows show, shipped with the program so they render on a
// machine without any icon theme.
#pragma once

#include <QIcon>

namespace pairsift {

// One of the program's pictures by name ("add-folder", "save", "exit", "help",
// "feedback", "about", "sign-right", "stop", "close", "pairsift").
[[nodiscard]] QIcon programIcon(const QString &name);

} // namespace pairsift
