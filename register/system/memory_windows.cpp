#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>

#include "system/memory.h"

namespace ziaci {
namespace {}  // namespace

// The available physical memory, and what a job's limit on the process's memory or the whole
// job's leaves of the process's own commit (a school's virtual desktop or a kiosk may set
// one). The job's other processes are not counted: this one is most of it.
std::optional<std::uint64_t> SystemMemoryAvailable() {
    std::optional<std::uint64_t> least;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) least = status.ullAvailPhys;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                    nullptr) &&
        ::GetProcessMemoryInfo(::GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
        const std::uint64_t used = counters.PrivateUsage;
        const DWORD flags = job.BasicLimitInformation.LimitFlags;
        for (const auto& [set, limit] : {std::pair{(flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0,
                                                   std::uint64_t{job.ProcessMemoryLimit}},
                                         std::pair{(flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0,
                                                   std::uint64_t{job.JobMemoryLimit}}}) {
            if (!set) continue;
            const std::uint64_t left = limit > used ? limit - used : 0;
            least = std::min(least.value_or(left), left);
        }
    }
    return least;
}

}  // namespace ziaci
