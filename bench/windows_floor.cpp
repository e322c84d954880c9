// The Windows reading beside its floor, for runs under Wine or on Windows, where Google
// Benchmark is not at hand:
//   windows_floor FILE [RUNS [CORES [ONLY]]]
// prints, in ms, the median of RUNS (7) of: ReadFile of the whole file in 128 KiB steps on one
// thread and on as many as the register uses (each its own handle and its own part), and
// each statistic through the register, as the window's click runs it. CORES (0: all) keeps the
// process to that many processors, as a smaller machine; ONLY (read1, readN, count, averages,
// tallest or shortest) runs that one alone, for a script that drops the file from the cache
// before each run; answer-count (answer-averages, ...) prints what one click appends, for a
// script that writes the file meanwhile.
#include <windows.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "file/byte_source.h"
#include "lines.h"
#include "pupil_register.h"
#include "step_buffer.h"
#include "system/cores.h"

namespace {

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

using bench::ReadStep;
using bench::StepBuffer;

// Reads [from, to) of the file through a handle of its own, 128 KiB a call.
void ReadPart(const std::wstring& path, std::uint64_t from, std::uint64_t to) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(from);
    ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    StepBuffer buffer;
    for (std::uint64_t left = to - from; left > 0;) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(left, ReadStep));
        if (!::ReadFile(file, buffer.Data(), want, &got, nullptr) || got == 0) break;
        left -= got;
    }
    ::CloseHandle(file);
}

double ReadFloor(const std::wstring& path, std::uint64_t size, std::size_t threads) {
    return Milliseconds([&] {
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < threads; ++i) {
            readers.emplace_back(ReadPart, path, size * i / threads, size * (i + 1) / threads);
        }
        for (auto& reader : readers) reader.join();
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: windows_floor FILE [RUNS [CORES [ONLY]]]\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const int cores = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::string only = argc > 4 ? argv[4] : "";
    const auto wanted = [&](const std::string& what) { return only.empty() || only == what; };
    if (cores > 0 && cores < 64) {
        // Before the first count of the usable cores, which is kept.
        ::SetProcessAffinityMask(::GetCurrentProcess(), (DWORD_PTR{1} << cores) - 1);
    }
    const std::wstring path = name.toStdWString();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 1;
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::size_t threads = ziaci::UsableCores();

    using R = ziaci::PupilRegister;
    const std::pair<const char*, void (R::*)()> statistics[] = {
        {"count", &R::CountPupils},
        {"averages", &R::AverageAgeAndHeight},
        {"tallest", &R::FindTallest},
        {"shortest", &R::FindShortest}};
    if (only.rfind("answer-", 0) == 0) {
        ziaci::InMemoryResults area;
        R reg(area, ziaci::OpenPupilFile, name);
        // What one click of the statistic appends, or its error: for a script that writes the
        // file meanwhile.
        for (const auto& [label, statistic] : statistics) {
            if (only != std::string("answer-") + label) continue;
            try {
                (reg.*statistic)();
                std::printf("%s", area.Text().toStdString().c_str());
            } catch (const ziaci::Error& e) {
                std::printf("error: %s\n", e.what());
            }
            return 0;
        }
        return 2;
    }
    std::printf("threads %zu, file %llu bytes, medians of %d runs in ms\n", threads,
                static_cast<unsigned long long>(size), runs);
    for (const std::size_t readers : {std::size_t{1}, threads}) {
        if (!wanted(readers == 1 ? "read1" : "readN")) continue;
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) times.push_back(ReadFloor(path, size, readers));
        std::printf("ReadFile on %zu thread(s): %.1f\n", readers, Median(times));
    }
    if (wanted("readAt")) {
        // The file layer's own reads, on one thread: what the sequential reading pays a step.
        std::vector<double> times;
        StepBuffer buffer;
        for (int run = 0; run < runs; ++run) {
            const auto file = ziaci::OpenPupilFile(name);
            times.push_back(Milliseconds([&] {
                for (std::uint64_t at = 0;;) {
                    const std::size_t got = file->ReadAt(at, buffer.Data(), ReadStep);
                    if (got == 0) break;
                    at += got;
                }
            }));
        }
        std::printf("ReadAt on 1 thread: %.1f\n", Median(times));
    }
    ziaci::InMemoryResults area;
    R reg(area, ziaci::OpenPupilFile, name);
    for (const auto& [label, statistic] : statistics) {
        if (!wanted(label)) continue;
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            times.push_back(Milliseconds([&] {
                try {
                    (reg.*statistic)();
                } catch (const ziaci::Error& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                }
            }));
        }
        std::printf("%s: %.1f\n", label, Median(times));
    }
    return 0;
}
