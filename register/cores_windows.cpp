#include <QThread>
#include <algorithm>

#include "cores.h"

namespace ziaci {

// Qt counts the processors of the process's affinity mask; control groups are Linux's.
std::size_t UsableCores() {
    return static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
}

}  // namespace ziaci
