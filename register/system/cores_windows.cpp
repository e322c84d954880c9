#include <windows.h>

#include <QThread>
#include <algorithm>
#include <bit>

#include "system/cores.h"

namespace ziaci {

// The processors of the process's affinity mask, as a school's virtual desktop or `start
// /affinity` may set it: Qt counts every processor of the machine. A process whose threads may
// run in several processor groups has a mask of its own group alone: then Qt's count.
std::size_t UsableCores() {
    static const std::size_t cores = [] {
        const auto all = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
            return all;
        }
        USHORT groups = 0;
        if (!::GetProcessGroupAffinity(::GetCurrentProcess(), &groups, nullptr) &&
            ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && groups > 1) {
            return all;
        }
        return std::min(all, static_cast<std::size_t>(std::popcount(process)));
    }();
    return cores;
}

}  // namespace ziaci
