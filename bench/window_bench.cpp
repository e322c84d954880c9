// "Pridaj" in the real window with a large results area, beside Lines::SaveToFile of the same
// text: the rest of what the click does should cost little next to the save itself. And each
// statistic clicked in the real window on a file of 3,000,000 pupils, each run the first click
// of a new process on 1, 2, 4, 8 or all cores, as a multiple of `wc -l` on the same file. Runs
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Run: build/bench/window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "form1.h"
#include "fresh_process.h"
#include "lines.h"

namespace {

// `pupils` records as "Pridaj" writes them, as the area shows them.
QString Records(int pupils) {
    static const char* const names[] = {"Ján", "Mária", "Peter", "Zuzana", "Ľubomír", "Žofia"};
    static const char* const surnames[] = {"Kováč", "Horváthová", "Novák", "Šťastný"};
    QString text;
    text.reserve(pupils * 32);
    for (int i = 0; i < pupils; ++i) {
        text += QString::fromUtf8(names[i % 6]) + '\n' + QString::fromUtf8(surnames[i % 4]) + '\n' +
                QString::number(6 + i % 14) + '\n' + QString::number(100 + i % 101) + " cm\n\n";
    }
    return text;
}

template <typename T>
T* Control(QWidget& form, const char* name) {
    return form.findChild<T*>(QLatin1String(name));
}

void Pridaj(benchmark::State& state) {
    const int pupils = static_cast<int>(state.range(0));
    TForm1 form;
    form.show();
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    const auto startFill = std::chrono::steady_clock::now();
    memo->setPlainText(Records(pupils));
    state.counters["fill_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startFill).count();
    for (auto _ : state) {
        Control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("Eva"));
        Control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Nová"));
        Control<QLineEdit>(form, "Edit3")->setText(QStringLiteral("11"));
        Control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("140"));
        QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
    }
    if (form.Register().LastAdditionUnsaved()) state.SkipWithError("the save failed");
}

void SaveToFile(benchmark::State& state) {
    ziaci::InMemoryResults area(Records(static_cast<int>(state.range(0))).replace('\n', "\r\n"));
    const ziaci::Lines lines(area);
    for (auto _ : state) lines.SaveToFile(QStringLiteral("ziaci.txt"));
}

// The child's side: a new window whose file name is `path` (set by a "Pridaj" whose question
// is answered "Nie"), then one click of `button`, timed; prints seconds and peak memory.
int ClickOnce(const QString& button, const QString& path, int cores) {
    if (!bench::RestrictToCores(cores)) return 3;
    TForm1 form;
    form.show();
    Control<QLineEdit>(form, "Edit5")->setText(path);
    Control<QLineEdit>(form, "Edit3")->setText(QStringLiteral("11"));
    Control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("140"));
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            for (QAbstractButton* choice : box->buttons()) {
                if (choice->text() == QStringLiteral("Nie")) choice->click();
            }
        }
    });
    answer.start(0);
    QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
    answer.stop();
    auto* clicked = form.findChild<QPushButton*>(button);
    if (!clicked || form.Register().PupilFileName() != path) return 4;
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(clicked, Qt::LeftButton);
    std::cout << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " " << bench::PeakMemory() << "\n";
    return 0;
}

struct Statistic {
    const char* name;
    const char* button;
};

void FreshClick(benchmark::State& state, const std::string& self, const Statistic& statistic,
                const std::string& path, double wcSeconds, int cores) {
    double total = 0;
    for (auto _ : state) {
        const auto [seconds, memory] =
            bench::FreshRun(self, {"--click-once", statistic.button, path, std::to_string(cores)});
        if (seconds <= 0) state.SkipWithError("the click did not run");
        state.SetIterationTime(seconds);
        total += seconds;
        state.counters["peak_rss"] = memory;
    }
    state.counters["x_wc_l"] = total / static_cast<double>(state.iterations()) / wcSeconds;
}

double Fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--click-once") {
        return ClickOnce(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                         std::atoi(argv[4]));
    }
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    benchmark::Initialize(&argc, argv);
    const std::string pupils = folder.filePath(QStringLiteral("pupils.txt")).toStdString();
    bench::WriteGeneratedPupils(pupils, 3000000);
    const double wcSeconds = bench::WcSeconds(pupils);
    static const Statistic statistics[] = {{"Count", "Button2"},
                                           {"Averages", "Button3"},
                                           {"Tallest", "Button4"},
                                           {"Shortest", "Button5"}};
    const std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    for (const Statistic& statistic : statistics) {
        for (const int cores : {1, 2, 4, 8, 0}) {
            benchmark::RegisterBenchmark(
                (std::string("Fresh") + statistic.name +
                 "/3000000/cores:" + (cores ? std::to_string(cores) : std::string("all")))
                    .c_str(),
                [&, cores, statistic](benchmark::State& s) {
                    FreshClick(s, self, statistic, pupils, wcSeconds, cores);
                })
                ->UseManualTime()
                ->ComputeStatistics("min", Fastest)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int pupils : {10000, 100000, 1000000}) {
        benchmark::RegisterBenchmark("SaveToFile", SaveToFile)
            ->Arg(pupils)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Pridaj", Pridaj)->Arg(pupils)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
