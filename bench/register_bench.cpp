// Speed and memory of the register's operations on pupil files of growing size, each set beside
// `wc -l` on the same file. Run: build/bench/register_bench (PUPIL_BENCH_FILE=<file> for one file
// of your own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "fresh_process.h"
#include "lines.h"
#include "pupil_register.h"
#include "reading/vector_target.h"
#include "text/windows1250.h"

namespace {

using bench::DropFromCache;
using bench::Fail;
using bench::FreshRun;
using bench::PeakMemory;
using bench::ReadAll;
using bench::ResetPeakMemory;
using bench::RestrictToCores;
using bench::WcSeconds;
using bench::WriteGeneratedPupils;

struct PupilFile {
    std::string label;
    std::string path;
    std::int64_t bytes;
    double wcSeconds;
    double readSeconds = 0;  // read as `cat` does: see ReadFloor
    double coldReadSeconds = 0;
};

// Runs `operation` as the benchmark's loop and reports its figures.
void Measure(benchmark::State& state, const PupilFile& file,
             const std::function<void()>& operation) {
    ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) operation();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["peak_rss"] = PeakMemory();
    // One run's time as a multiple of `wc -l` on the same file.
    state.counters["x_wc_l"] = seconds / static_cast<double>(state.iterations()) / file.wcSeconds;
}

void Statistic(benchmark::State& state, const PupilFile& file,
               void (ziaci::PupilRegister::*operation)()) {
    // The result lines pile up in memory, two to four a run: too few to matter.
    ziaci::InMemoryResults area;
    ziaci::PupilRegister reg(area, ziaci::OpenPupilFile, QString::fromStdString(file.path));
    Measure(state, file, [&] { (reg.*operation)(); });
}

void Save(benchmark::State& state, const PupilFile& file, const std::string& target) {
    ziaci::InMemoryResults area(ziaci::DecodeWindows1250(ReadAll(file.path)));
    const ziaci::Lines lines(area);
    Measure(state, file, [&] { lines.SaveToFile(QString::fromStdString(target)); });
}

using bench::Fastest;

using R = ziaci::PupilRegister;
const std::pair<const char*, void (R::*)()> Operations[] = {{"Count", &R::CountPupils},
                                                            {"Averages", &R::AverageAgeAndHeight},
                                                            {"Tallest", &R::FindTallest},
                                                            {"Shortest", &R::FindShortest}};

// The child's side of a fresh-process run: one operation, as the window's first click runs
// it, on `cores` cores (0: all), its seconds printed on the standard output.
int RunOnce(const std::string& operation, const std::string& path, int cores) {
    if (!RestrictToCores(cores)) return 3;
    for (const auto& [name, member] : Operations) {
        if (operation != name) continue;
        ziaci::InMemoryResults area;
        ziaci::PupilRegister reg(area, ziaci::OpenPupilFile, QString::fromStdString(path));
        const double processorBefore = bench::ProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        try {
            (reg.*member)();
        } catch (const ziaci::Error& e) {
            std::cerr << e.what() << "\n";
        }
        std::cout << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " " << PeakMemory() << " " << bench::ProcessorSeconds() - processorBefore
                  << "\n";
        return 0;
    }
    return 2;
}

// The child's side of a check of what a statistic answers while another program writes the
// file: what `operation` appends, or its error's message, then the moments (nanoseconds since
// 1970) its click began, ended, and last looked whether the file had changed, on a line of its
// own.
int AnswerOnce(const std::string& operation, const std::string& path) {
    for (const auto& [name, member] : Operations) {
        if (operation != name) continue;
        ziaci::InMemoryResults area;
        ziaci::PupilRegister reg(area, bench::OpenLookedAt, QString::fromStdString(path));
        const std::int64_t began = ziaci::SystemClock().Now();
        try {
            (reg.*member)();
            std::cout << area.Text().toStdString();
        } catch (const ziaci::Error& e) {
            std::cout << "error: " << e.what() << "\n";
        }
        std::cout << "times " << began << " " << ziaci::SystemClock().Now() << " "
                  << bench::lastLook << "\n";
        return 0;
    }
    return 2;
}

// Seconds of reading the file as `cat` does in a fresh process, cold (dropped from the cache
// first) or warm: the floor of a statistic that must read every byte.
double ReadFloor(const std::string& self, const std::string& path, bool cold) {
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        if (cold && !DropFromCache(path)) Fail("the file stays in the system's cache: " + path);
        runs.push_back(FreshRun(self, {"--read-once", path}).first);
    }
    std::nth_element(runs.begin(), runs.begin() + 3, runs.end());
    return runs[3];  // the median
}

void Fresh(benchmark::State& state, const std::string& self, const std::string& operation,
           const PupilFile& file, int cores = 0, bool cold = false) {
    double peak = 0;
    double total = 0;
    for (auto _ : state) {
        if (cold && !DropFromCache(file.path)) {
            Fail("the file stays in the system's cache: " + file.path);
        }
        const auto [seconds, memory] =
            FreshRun(self, {"--run-once", operation, file.path, std::to_string(cores)});
        state.SetIterationTime(seconds);
        total += seconds;
        peak = std::max(peak, memory);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["peak_rss"] = peak;
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["x_wc_l"] = mean / file.wcSeconds;
    const double floor = cold ? file.coldReadSeconds : file.readSeconds;
    if (floor > 0) state.counters[cold ? "x_cold_read" : "x_read"] = mean / floor;
}

// A pupil whose first name is one line of `length` bytes, the tallest of a few.
void WriteLongNameFile(const std::string& path, std::size_t length) {
    std::ofstream out(path, std::ios::binary);
    out << "Eva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n";
    out << std::string(length, 'a') << "\r\nKov\xE1\xE8\r\n12\r\n190 cm\r\n\r\n";
    out << "Ivan\r\nMr\xE1z\r\n13\r\n150 cm\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The vector target to read with (plain, AVX2 or AVX-512), where not the processor's widest;
    // the processes a run starts take it from the environment too.
    if (const char* target = std::getenv("PUPIL_BENCH_TARGET")) {
        for (const ziaci::VectorTarget each : ziaci::TargetsOfThisProcessor()) {
            if (std::string(ziaci::NameOf(each)) == target) ziaci::UseVectorTargetForTests(each);
        }
    }
    if (argc == 5 && std::string(argv[1]) == "--run-once") {
        return RunOnce(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (argc == 3 && std::string(argv[1]) == "--read-once") return bench::ReadOnce(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--answer-once") return AnswerOnce(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    const std::string self = "/proc/self/exe";
    const bench::BenchFolder folder(QStringLiteral("register_bench-files"));
    std::vector<PupilFile> files;
    if (const char* own = std::getenv("PUPIL_BENCH_FILE")) {
        files.push_back({"file", own, 0, 0});
    } else {
        for (int pupils : {10000, 100000, 1000000, 3000000}) {
            const std::string path =
                folder.filePath(QString("pupils_%1.txt").arg(pupils)).toStdString();
            WriteGeneratedPupils(path, pupils);
            files.push_back({std::to_string(pupils), path, 0, 0});
        }
    }
    for (PupilFile& file : files) {
        file.bytes = static_cast<std::int64_t>(ReadAll(file.path).size());
        file.wcSeconds = WcSeconds(file.path);
        std::cerr << "wc -l " << file.label << ": " << file.wcSeconds * 1e3 << " ms\n";
    }
    // A process spawned from here has another path; the child reads its own.
    const std::string exe = QFile::symLinkTarget(QString::fromStdString(self)).toStdString();
    PupilFile& largest = files.back();
    largest.readSeconds = ReadFloor(exe, largest.path, false);
    largest.coldReadSeconds = ReadFloor(exe, largest.path, true);
    std::cerr << "read " << largest.label << ": " << largest.readSeconds * 1e3 << " ms, cold "
              << largest.coldReadSeconds * 1e3 << " ms\n";
    for (const auto& [name, operation] : Operations) {
        for (const PupilFile& file : files) {
            benchmark::RegisterBenchmark(
                (std::string(name) + "/" + file.label).c_str(),
                [&file, op = operation](benchmark::State& s) { Statistic(s, file, op); })
                ->UseRealTime()
                ->ComputeStatistics("min", Fastest)
                ->Unit(benchmark::kMillisecond);
            // As the window meets it: each run the first of a new process.
            benchmark::RegisterBenchmark((std::string("Fresh") + name + "/" + file.label).c_str(),
                                         [&file, &exe, op = std::string(name)](
                                             benchmark::State& s) { Fresh(s, exe, op, file); })
                ->UseManualTime()
                ->ComputeStatistics("min", Fastest)
                ->Unit(benchmark::kMillisecond);
        }
    }
    const std::string target = folder.filePath("saved.txt").toStdString();
    for (const PupilFile& file : files) {
        benchmark::RegisterBenchmark(
            ("Save/" + file.label).c_str(),
            [&file, &target](benchmark::State& s) { Save(s, file, target); })
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest)
            ->Unit(benchmark::kMillisecond);
    }
    // The statistics on the largest file as the window runs them on a machine of 1, 2, 4 and 8
    // cores, and all (0): each run a new process allowed on that many, the file in the cache
    // or, cold, dropped from it first, as at the first click after the machine started.
    for (const bool cold : {false, true}) {
        for (const auto& [name, operation] : Operations) {
            (void)operation;
            for (const int cores : {1, 2, 4, 8, 0}) {
                if (!cold && cores == 0) continue;  // FreshX/3000000 above
                benchmark::RegisterBenchmark(
                    (std::string(cold ? "Cold" : "Fresh") + name + "/" + largest.label +
                     (cores ? "/cores:" + std::to_string(cores) : std::string()))
                        .c_str(),
                    [&largest, &exe, op = std::string(name), cores, cold](benchmark::State& s) {
                        Fresh(s, exe, op, largest, cores, cold);
                    })
                    ->UseManualTime()
                    ->ComputeStatistics("min", Fastest)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    // Memory of a search whose answer is a pupil with a first name of 100 MB, in a fresh
    // process: the name is held once it is found, and the rest stays within the buffer.
    const std::string longName = folder.filePath("long_name.txt").toStdString();
    WriteLongNameFile(longName, 100'000'000);
    static PupilFile longFile{"100MB_first_name", longName, 100'000'100, 1};
    longFile.wcSeconds = WcSeconds(longName);
    for (const char* op : {"Tallest", "Shortest"}) {
        benchmark::RegisterBenchmark(
            (std::string("Fresh") + op + "/" + longFile.label).c_str(),
            [&exe, op](benchmark::State& s) { Fresh(s, exe, op, longFile); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
