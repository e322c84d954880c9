#pragma once

// What both benchmarks share: the generated pupil file, `wc -l` as the yardstick, peak memory,
// and runs in a fresh process, as the window meets each statistic, on a given number of cores.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file/byte_source.h"
#include "step_buffer.h"
#include "system/clock.h"
#include "text/windows1250.h"

extern char** environ;

namespace bench {

// A deterministic district of pupils: Slovak names with diacritics, ages 6 to 19, heights 100
// to 200 cm, CR LF line ends.
inline void WriteGeneratedPupils(const std::string& path, int pupils) {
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

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seconds of one run of `command` (a program on the PATH and its arguments, its output
// dropped), the best of several runs.
inline double BestSeconds(const std::vector<std::string>& command) {
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return 0;
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        posix_spawn_file_actions_destroy(&actions);
    }
    return best;
}

// Seconds of one `wc -l` on the file, the best of several runs.
inline double WcSeconds(const std::string& path) { return BestSeconds({"wc", "-l", path}); }

// The folder of a benchmark's files (lists of millions of pupils), beside its program in the
// build folder rather than in the temporary folder: a run that crashed leaves them there, and
// the next run removes them first.
class BenchFolder {
public:
    explicit BenchFolder(const QString& name)
        : path_(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/" + name) {
        QDir(path_).removeRecursively();
        QDir().mkpath(path_);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() { QDir(path_).removeRecursively(); }
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + "/" + name; }

private:
    QString path_;
};

// The fastest of a benchmark's repetitions, the one least disturbed by the rest of the machine.
inline double Fastest(const std::vector<double>& runs) {
    return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

// Ends the whole run with `message`: a benchmark that cannot measure what it names must not
// report. (Google Benchmark 1.7.1 computes a benchmark's statistics from its first repetition
// even where that one was skipped with SkipWithError: a repetition skipped among measured ones
// crashes it.)
[[noreturn]] inline void Fail(const std::string& message) {
    std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
    std::exit(1);
}

// Drops the file from the system's cache once, and tells whether none of it stays there.
inline bool DropFromCacheOnce(const std::string& path);

// Drops the file from the system's cache, as for a file not read since the machine started, and
// tells whether none of it stays there; on a busy machine some of its pages may be held a
// moment longer (a read ahead still in flight), so it tries again for a few seconds. Needs no
// rights: it asks for this file alone, not for everyone's cache to be emptied.
inline bool DropFromCache(const std::string& path) {
    for (int tries = 0; tries < 40; ++tries) {
        if (DropFromCacheOnce(path)) return true;
        usleep(100000);
    }
    return false;
}

inline bool DropFromCacheOnce(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    // Pages not yet written stay: a file just made is written first.
    bool dropped = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (dropped && size > 0) {
        void* const mapped =
            mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            std::vector<unsigned char> pages((static_cast<std::size_t>(size) + 4095) / 4096);
            dropped =
                mincore(mapped, static_cast<std::size_t>(size), pages.data()) == 0 &&
                std::none_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
            munmap(mapped, static_cast<std::size_t>(size));
        }
    }
    close(fd);
    return dropped;
}

// The child's side of the floor: reads the file to its end as `cat` does (see StepBuffer), and
// prints its seconds.
inline int ReadOnce(const std::string& path) {
    StepBuffer buffer;
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    while (read(fd, buffer.Data(), ReadStep) > 0) {
    }
    close(fd);
    std::printf("%g 0\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// Peak resident memory since the last reset, in bytes.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

// Processor time of this process's threads so far, user and system: what a run of several
// threads costs beside the time it takes.
inline double ProcessorSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Keeps this process to `cores` of the cores it may use (0: all), the last ones: the first
// takes most of the interrupts. False when the system refuses.
inline bool RestrictToCores(int cores) {
    if (cores <= 0) return true;
    cpu_set_t allowed;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    for (int core = CPU_SETSIZE - 1, left = cores; core >= 0 && left > 0; --core) {
        if (CPU_ISSET(core, &allowed)) {
            CPU_SET(core, &set);
            --left;
        }
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// One run of this program as `self arguments…` in a new process; the figures it prints on its
// standard output, in order.
inline std::vector<double> FreshFigures(const std::string& self,
                                        const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream stream(text);
    std::vector<double> figures;
    for (double figure; stream >> figure;) figures.push_back(figure);
    return figures;
}

// The same for a child that prints its seconds and its peak resident memory in bytes: the
// child's own figure, as a spawned process's rusage counts its parent's memory too.
inline std::pair<double, double> FreshRun(const std::string& self,
                                          const std::vector<std::string>& arguments) {
    const std::vector<double> figures = FreshFigures(self, arguments);
    if (figures.size() < 2) return {0, 0};
    return {figures[0], figures[1]};
}

// The pupil file opened as the program opens it, each check of whether it changed while read
// noted with its moment (nanoseconds since 1970), so that a check of what a statistic answers
// while another program writes the file can tell whether the reading's last look came before
// the file first changed.
inline std::atomic<std::int64_t> lastLook{0};

class LookedAtSource final : public ziaci::ByteSource {
public:
    explicit LookedAtSource(std::unique_ptr<ziaci::ByteSource> file) : file_(std::move(file)) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        return file_->ReadAt(offset, buffer, size);
    }
    std::uint64_t Size() const override { return file_->Size(); }
    std::optional<ziaci::FileIdentity> IdentityAtOpening() const override {
        return file_->IdentityAtOpening();
    }
    bool ChangedSinceOpened() const override {
        const bool changed = file_->ChangedSinceOpened();
        lastLook = ziaci::SystemClock().Now();
        return changed;
    }
    std::optional<ziaci::FileAtName> AtName() const override { return file_->AtName(); }
    bool InMemory(std::uint64_t offset, std::uint64_t size) override {
        return file_->InMemory(offset, size);
    }

private:
    std::unique_ptr<ziaci::ByteSource> file_;
};

inline std::unique_ptr<ziaci::ByteSource> OpenLookedAt(const QString& name) {
    return std::make_unique<LookedAtSource>(ziaci::OpenPupilFile(name));
}

}  // namespace bench
