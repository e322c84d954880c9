#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "form1.h"

namespace ziaci {

// Shows the program's main window. With "--documents" among `arguments` (the launchers pass
// it), it first moves into `documents`, the user's documents folder, made if missing, so that
// a pupil file named without a folder is kept there. A folder that cannot be used is told
// once, over the window, with where the program works instead; it is never silently another.
std::unique_ptr<TForm1> OpenMainWindow(const QStringList& arguments, const QString& documents);

}  // namespace ziaci
