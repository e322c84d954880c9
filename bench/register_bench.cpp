// Speed and memory of the register's operations on pupil files of growing size, each set beside
// `wc -l` on the same file. Run: build/bench/register_bench (PUPIL_BENCH_FILE=<file> for one file
// of your own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "lines.h"
#include "pupil_register.h"
#include "windows1250.h"

extern char** environ;

namespace {

// A deterministic district of pupils: Slovak names with diacritics, ages 6 to 19, heights 100
// to 200 cm, CR LF line ends.
void WritePupilFile(const std::string& path, int pupils) {
    static const char* const firstNames[] = {"Ján",     "Mária", "Peter", "Zuzana",
                                             "Ľubomír", "Žofia", "Šimon", "Katarína",
                                             "Ondrej",  "Dáša",  "Ťažký", "Ivana"};
    static const char* const surnames[] = {"Kováč",    "Horváthová", "Novák",     "Šťastný",
                                           "Čierna",   "Ďurica",     "Mráz",      "Žilinská",
                                           "Lukáčová", "Baláž",      "Hrušovský", "Pálffy"};
    std::vector<std::string> first, last;
    for (const char* name : firstNames) {
        const QByteArray bytes = *ziaci::EncodeWindows1250(QString::fromUtf8(name));
        first.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    for (const char* name : surnames) {
        const QByteArray bytes = *ziaci::EncodeWindows1250(QString::fromUtf8(name));
        last.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    std::uint64_t seed = 20261222;
    const auto next = [&seed](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    std::ofstream out(path, std::ios::binary);
    std::string record;
    for (int i = 0; i < pupils; ++i) {
        record = first[next(first.size())] + "\r\n" + last[next(last.size())] + "\r\n" +
                 std::to_string(6 + next(14)) + "\r\n" + std::to_string(100 + next(101)) +
                 " cm\r\n\r\n";
        out << record;
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seconds of one `wc -l` on the file, the best of several runs.
double WcSeconds(const std::string& path) {
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("wc"), const_cast<char*>("-l"),
                        const_cast<char*>(path.c_str()), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) return 0;
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        posix_spawn_file_actions_destroy(&actions);
    }
    return best;
}

// Peak resident memory since the last reset, in bytes.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

struct PupilFile {
    std::string label;
    std::string path;
    std::int64_t bytes;
    double wcSeconds;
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
    ziaci::MemoryText area;
    ziaci::PupilRegister reg(area, ziaci::OpenPupilFile, QString::fromStdString(file.path));
    Measure(state, file, [&] { (reg.*operation)(); });
}

void Save(benchmark::State& state, const PupilFile& file, const std::string& target) {
    ziaci::MemoryText area(ziaci::DecodeWindows1250(ReadAll(file.path)));
    const ziaci::Lines lines(area);
    Measure(state, file, [&] { lines.SaveToFile(QString::fromStdString(target)); });
}

// With repetitions, the fastest run is the one least disturbed by the rest of the machine.
double Fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;  // removed at the end, with the files made in it
    std::vector<PupilFile> files;
    if (const char* own = std::getenv("PUPIL_BENCH_FILE")) {
        files.push_back({"file", own, 0, 0});
    } else {
        for (int pupils : {10000, 100000, 1000000}) {
            const std::string path =
                folder.filePath(QString("pupils_%1.txt").arg(pupils)).toStdString();
            WritePupilFile(path, pupils);
            files.push_back({std::to_string(pupils), path, 0, 0});
        }
    }
    for (PupilFile& file : files) {
        file.bytes = static_cast<std::int64_t>(ReadAll(file.path).size());
        file.wcSeconds = WcSeconds(file.path);
        std::cerr << "wc -l " << file.label << ": " << file.wcSeconds * 1e3 << " ms\n";
    }
    using R = ziaci::PupilRegister;
    const std::pair<const char*, void (R::*)()> operations[] = {
        {"Count", &R::CountPupils},
        {"Averages", &R::AverageAgeAndHeight},
        {"Tallest", &R::FindTallest},
        {"Shortest", &R::FindShortest}};
    for (const auto& [name, operation] : operations) {
        for (const PupilFile& file : files) {
            benchmark::RegisterBenchmark(
                (std::string(name) + "/" + file.label).c_str(),
                [&file, op = operation](benchmark::State& s) { Statistic(s, file, op); })
                ->UseRealTime()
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
