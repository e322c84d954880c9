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
#include <QTemporaryDir>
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

using R = ziaci::PupilRegister;
const std::pair<const char*, void (R::*)()> Operations[] = {{"Count", &R::CountPupils},
                                                            {"Averages", &R::AverageAgeAndHeight},
                                                            {"Tallest", &R::FindTallest},
                                                            {"Shortest", &R::FindShortest}};

// The child's side of a fresh-process run: one operation, as the window's first click runs
// it, on `cores` cores (0: all), its seconds printed on the standard output.
int RunOnce(const std::string& operation, const std::string& path, int cores) {
    if (cores > 0) {
        // The last cores the process may use: the first one takes most of the interrupts.
        cpu_set_t allowed;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 3;
        for (int core = CPU_SETSIZE - 1, left = cores; core >= 0 && left > 0; --core) {
            if (CPU_ISSET(core, &allowed)) {
                CPU_SET(core, &set);
                --left;
            }
        }
        if (sched_setaffinity(0, sizeof set, &set) != 0) return 3;
    }
    for (const auto& [name, member] : Operations) {
        if (operation != name) continue;
        ziaci::MemoryText area;
        ziaci::PupilRegister reg(area, ziaci::OpenPupilFile, QString::fromStdString(path));
        const auto start = std::chrono::steady_clock::now();
        try {
            (reg.*member)();
        } catch (const ziaci::Error& e) {
            std::cerr << e.what() << "\n";
        }
        std::cout << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " " << PeakMemory() << "\n";
        return 0;
    }
    return 2;
}

// One run of `operation` in a new process of this program: its seconds and the process's
// peak resident memory in bytes.
std::pair<double, double> FreshRun(const std::string& self, const std::string& operation,
                                   const std::string& path, int cores) {
    const std::string coresText = std::to_string(cores);
    int out[2];
    if (pipe(out) != 0) return {0, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(self.c_str()),      const_cast<char*>("--run-once"),
                    const_cast<char*>(operation.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(coresText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(out[0]);
    if (spawned != 0) return {0, 0};
    int status = 0;
    waitpid(pid, &status, 0);
    // The child's own figure: a spawned process's rusage counts its parent's memory too.
    std::istringstream figures(text);
    double seconds = 0, memory = 0;
    figures >> seconds >> memory;
    return {seconds, memory};
}

void Fresh(benchmark::State& state, const std::string& self, const std::string& operation,
           const PupilFile& file, int cores = 0) {
    double peak = 0;
    double total = 0;
    for (auto _ : state) {
        const auto [seconds, memory] = FreshRun(self, operation, file.path, cores);
        state.SetIterationTime(seconds);
        total += seconds;
        peak = std::max(peak, memory);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["peak_rss"] = peak;
    state.counters["x_wc_l"] = total / static_cast<double>(state.iterations()) / file.wcSeconds;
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
    if (argc == 5 && std::string(argv[1]) == "--run-once") {
        return RunOnce(argv[2], argv[3], std::atoi(argv[4]));
    }
    benchmark::Initialize(&argc, argv);
    const std::string self = "/proc/self/exe";
    QTemporaryDir folder;  // removed at the end, with the files made in it
    std::vector<PupilFile> files;
    if (const char* own = std::getenv("PUPIL_BENCH_FILE")) {
        files.push_back({"file", own, 0, 0});
    } else {
        for (int pupils : {10000, 100000, 1000000, 3000000}) {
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
    // A process spawned from here has another path; the child reads its own.
    const std::string exe = QFile::symLinkTarget(QString::fromStdString(self)).toStdString();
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
    // cores: each run a new process allowed on that many.
    const PupilFile& largest = files.back();
    for (const auto& [name, operation] : Operations) {
        (void)operation;
        for (const int cores : {1, 2, 4, 8}) {
            benchmark::RegisterBenchmark(
                (std::string("Fresh") + name + "/" + largest.label +
                 "/cores:" + std::to_string(cores))
                    .c_str(),
                [&largest, &exe, op = std::string(name), cores](benchmark::State& s) {
                    Fresh(s, exe, op, largest, cores);
                })
                ->UseManualTime()
                ->ComputeStatistics("min", Fastest)
                ->Unit(benchmark::kMillisecond);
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
