// The real window, as the user meets it: "Pridaj" with a large results area, beside `cp` of a
// file of its size and Lines::SaveToFile of the same text; a key typed into such an area; a
// search that appends a name of 1 to 256 MiB, each run a new process, with the time until the
// window answers again, the longest the event loop was held meanwhile and the peak memory; and
// each statistic on a file of 3,000,000 pupils, each run the first click of a new process on
// 1, 2, 4, 8 or all cores, as a multiple of `wc -l` on the same file. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
// Run: build/bench/window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "form1.h"
#include "fresh_process.h"
#include "lines.h"
#include "results_document.h"
#include "system/clock.h"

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

// Makes `path` the window's file name as a teacher does for yesterday's list: "Pridaj" with the
// age left empty, its error box answered, nothing added and nothing saved.
void SetFileName(TForm1& form, const QString& path) {
    Control<QLineEdit>(form, "Edit5")->setText(path);
    Control<QLineEdit>(form, "Edit3")->clear();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
        }
    });
    answer.start(0);
    QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
    answer.stop();
}

void Pridaj(benchmark::State& state) {
    const int pupils = static_cast<int>(state.range(0));
    // A file another benchmark wrote would bring the replace question up.
    QFile::remove(QStringLiteral("ziaci.txt"));
    TForm1 form;
    form.show();
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    const auto startFill = std::chrono::steady_clock::now();
    memo->setPlainText(Records(pupils));
    state.counters["fill_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startFill).count();
    double total = 0;
    for (auto _ : state) {
        Control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("Eva"));
        Control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Nová"));
        Control<QLineEdit>(form, "Edit3")->setText(QStringLiteral("11"));
        Control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("140"));
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (form.Register().LastAdditionUnsaved()) bench::Fail("the save failed");
    // `cp` of the file the click saved, into a file of its own, as the floor of the save.
    const double cp = bench::BestSeconds({"cp", "ziaci.txt", "copy.txt"});
    state.counters["x_cp"] = total / static_cast<double>(state.iterations()) / cp;
}

// A key typed at the end of a large results area, until the window has drawn it.
void TypeKey(benchmark::State& state) {
    TForm1 form;
    form.show();
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    memo->setPlainText(Records(static_cast<int>(state.range(0))));
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(memo, &press);
        QApplication::sendEvent(memo, &release);
        memo->repaint();
    }
}

// The child's side of a long name: a file whose tallest pupil has a first name of `mebibytes`
// MiB, the window's file name set to it, then one click of "Max výška", timed until the window
// answers again, with the longest gap between two turns of the event loop meanwhile; prints
// seconds, that gap in seconds, the peak memory, and the seconds of a key then typed at the
// area's start.
int LongNameOnce(int mebibytes) {
    const QString path = QStringLiteral("long_name.txt");
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "Eva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n";
        // A mebibyte at a time: the name held whole would be counted in the peak.
        const std::string mebibyte(std::size_t{1} << 20, 'a');
        for (int written = 0; written < mebibytes; ++written) out << mebibyte;
        out << "\r\nKov\xE1\xE8\r\n12\r\n190 cm\r\n\r\n";
    }
    TForm1 form;
    form.show();
    SetFileName(form, path);
    QApplication::processEvents();
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    turns.start(1);
    const auto start = std::chrono::steady_clock::now();
    last = start;
    QTest::mouseClick(Control<QPushButton>(form, "Button4"), Qt::LeftButton);
    QApplication::processEvents();  // the window answers: the area drawn with the new line
    const auto end = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double>(end - last).count());
    turns.stop();
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    if (memo->document()->characterCount() < (mebibytes << 20)) return 5;
    // A key typed at the area's very start, the farthest from its end, until it is drawn.
    memo->setFocus();
    memo->moveCursor(QTextCursor::Start);
    const auto typing = std::chrono::steady_clock::now();
    QTest::keyClick(memo, Qt::Key_A);
    memo->repaint();
    const auto typed = std::chrono::steady_clock::now();
    std::cout << std::chrono::duration<double>(end - start).count() << " " << longest << " "
              << bench::PeakMemory() << " " << std::chrono::duration<double>(typed - typing).count()
              << "\n";
    return 0;
}

void LongName(benchmark::State& state, const std::string& self) {
    double longest = 0;
    double peak = 0;
    double keyAtStart = 0;
    for (auto _ : state) {
        const std::vector<double> figures =
            bench::FreshFigures(self, {"--long-name-once", std::to_string(state.range(0))});
        if (figures.size() < 4) {
            bench::Fail("the click did not run");
        }
        state.SetIterationTime(figures[0]);
        longest = std::max(longest, figures[1]);
        peak = std::max(peak, figures[2]);
        keyAtStart = std::max(keyAtStart, figures[3]);
    }
    state.counters["held_s"] = longest;
    state.counters["peak_rss"] = peak;
    state.counters["key_at_start_s"] = keyAtStart;
}

// The child's side of a long paste: a new window whose area holds a typed line, then a paste
// of `mebibytes` MiB at its start, timed until the window answers again, with the longest gap
// between two turns of the event loop meanwhile and when the progress dialog came up; then the
// same paste again, "Zrušiť" clicked at its first step shown. Prints the seconds, that gap, the
// dialog's moment (-1: none), the peak memory of that paste, and 1 where the cancelled paste left
// the area's bytes as they were (-1 where it ended before its dialog came up).
int PasteOnce(int mebibytes) {
    TForm1 form;
    form.show();
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("Trieda 5.A"));
    QApplication::clipboard()->setText(
        QString(static_cast<qsizetype>(mebibytes) << 20, QLatin1Char('p')));
    memo->moveCursor(QTextCursor::Start);
    QApplication::processEvents();
    auto last = std::chrono::steady_clock::now();
    const auto start = last;
    double longest = 0;
    double dialogAt = -1;
    bool cancel = false;
    bool cancelled = false;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && dialogAt < 0) {
            dialogAt = std::chrono::duration<double>(now - start).count();
        }
        if (dialog && cancel && !cancelled && dialog->value() > 0) {
            cancelled = true;
            dialog->findChild<QPushButton*>()->click();
        }
    });
    turns.start(1);
    QTest::keySequence(memo, QKeySequence::Paste);
    QApplication::processEvents();
    const auto end = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double>(end - last).count());
    if (memo->document()->characterCount() < (mebibytes << 20)) return 5;
    const double peak = bench::PeakMemory();
    const ziaci::Lines lines(form.Results());
    const QByteArray before = lines.FileBytes();
    cancel = true;
    QTest::keySequence(memo, QKeySequence::Paste);
    turns.stop();
    // A paste too quick for its dialog cannot be cancelled: -1.
    const int same = cancelled ? (lines.FileBytes() == before ? 1 : 0) : -1;
    std::cout << std::chrono::duration<double>(end - start).count() << " " << longest << " "
              << dialogAt << " " << peak << " " << same << "\n";
    return 0;
}

void LongPaste(benchmark::State& state, const std::string& self) {
    double longest = 0, dialogAt = -1, peak = 0, same = 1;
    for (auto _ : state) {
        const std::vector<double> figures =
            bench::FreshFigures(self, {"--paste-once", std::to_string(state.range(0))});
        if (figures.size() < 5) bench::Fail("the paste did not run");
        state.SetIterationTime(figures[0]);
        longest = std::max(longest, figures[1]);
        dialogAt = std::max(dialogAt, figures[2]);
        peak = std::max(peak, figures[3]);
        same = std::min(same, figures[4]);
    }
    state.counters["held_s"] = longest;
    state.counters["dialog_s"] = dialogAt;
    state.counters["peak_rss"] = peak;
    state.counters["cancel_kept_bytes"] = same;
}

void SaveToFile(benchmark::State& state) {
    ziaci::InMemoryResults area(Records(static_cast<int>(state.range(0))).replace('\n', "\r\n"));
    const ziaci::Lines lines(area);
    for (auto _ : state) lines.SaveToFile(QStringLiteral("ziaci.txt"));
}

// The child's side: a new window whose file name is `path`, then one click of `button`, timed;
// prints seconds and peak memory.
int ClickOnce(const QString& button, const QString& path, int cores) {
    if (!bench::RestrictToCores(cores)) return 3;
    TForm1 form;
    form.show();
    SetFileName(form, path);
    auto* clicked = form.findChild<QPushButton*>(button);
    if (!clicked || form.Register().PupilFileName() != path) return 4;
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(clicked, Qt::LeftButton);
    std::cout << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " " << bench::PeakMemory() << "\n";
    return 0;
}

// The child's side of a check of what a statistic answers while another program writes the
// file: a new window whose file name is `path`, one click of `button`, and what it appended to
// the area, or the error box's text, then the moments (nanoseconds since 1970) the click
// began, ended, and last looked whether the file had changed, on a line of its own.
int AnswerOnce(const QString& button, const QString& path) {
    TForm1 form(nullptr, bench::OpenLookedAt);
    form.show();
    SetFileName(form, path);
    auto* clicked = form.findChild<QPushButton*>(button);
    if (!clicked || form.Register().PupilFileName() != path) return 4;
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    const QString before = memo->toPlainText();
    QString box;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box = shown->text();
            shown->accept();
        }
    });
    answer.start(0);
    const std::int64_t began = ziaci::SystemClock().Now();
    QTest::mouseClick(clicked, Qt::LeftButton);
    const std::int64_t ended = ziaci::SystemClock().Now();
    answer.stop();
    if (!box.isEmpty()) {
        std::cout << "error: " << box.toStdString() << "\n";
    } else {
        std::cout << memo->toPlainText().mid(before.size()).replace('\n', "\r\n").toStdString();
    }
    std::cout << "times " << began << " " << ended << " " << bench::lastLook << "\n";
    return 0;
}

// The child's side of a click on a pupil file whose file system stops answering (a share whose
// server has gone; a script stops the FUSE driver of `path`'s folder): a new window whose file
// name is `path`, then, once the file `go` exists, one click of `button`, "Zrušiť" in its
// dialog after two seconds, and the window closed. Prints the longest gap between two turns of
// the event loop from the click to "Zrušiť", the seconds from "Zrušiť" until the window was
// given back, and 1 when the window then closed.
int HungOnce(const QString& button, const QString& path, const QString& go) {
    TForm1 form;
    form.show();
    SetFileName(form, path);
    auto* clicked = form.findChild<QPushButton*>(button);
    if (!clicked || form.Register().PupilFileName() != path) return 4;
    while (!QFile::exists(go)) QTest::qWait(20);
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    bool cancelled = false;
    std::chrono::steady_clock::time_point cancelledAt;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!cancelled)
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    turns.start(1);
    QTimer::singleShot(2000, [&] {
        if (auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            cancelled = true;
            cancelledAt = std::chrono::steady_clock::now();
            dialog->findChild<QPushButton*>()->click();
        }
    });
    last = std::chrono::steady_clock::now();
    QTest::mouseClick(clicked, Qt::LeftButton);
    const double givenBack =
        cancelled
            ? std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelledAt).count()
            : -1;
    turns.stop();
    form.close();
    std::cout << longest << " " << givenBack << " " << (form.isVisible() ? 0 : 1) << "\n";
    return 0;
}

// The child's side of a check under a memory limit: a new window, a line typed at the end of
// its area, then "Min výška" on a file whose shortest pupil has a first name of `mebibytes`
// MiB (`what` "name") or a paste of that many MiB (`what` "paste"), then "Pridaj" into a new
// file. Prints "refused: " and the error box's text where the name or the paste was refused,
// else "shown"; then "saved" where the new file holds the typed line and the pupil added.
int UnderLimitOnce(const std::string& what, int mebibytes) {
    const QString path = QStringLiteral("long_name.txt");
    if (what == "name") {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "Eva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n";
        const std::string mebibyte(std::size_t{1} << 20, 'a');
        for (int written = 0; written < mebibytes; ++written) out << mebibyte;
        out << "\r\nKov\xE1\xE8\r\n12\r\n100 cm\r\n\r\n";
    }
    TForm1 form;
    form.show();
    SetFileName(form, path);
    auto* memo = Control<QPlainTextEdit>(form, "Memo1");
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    const QString typed = QStringLiteral("Zajtra zosity");
    QTest::keyClicks(memo, typed);
    QTest::keyClick(memo, Qt::Key_Return);
    QString refused;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refused = shown->text();
            shown->accept();
        }
    });
    answer.start(0);
    if (what == "name") {
        QTest::mouseClick(Control<QPushButton>(form, "Button5"), Qt::LeftButton);
    } else {
        QApplication::clipboard()->setText(
            QString(static_cast<qsizetype>(mebibytes) << 20, QLatin1Char('p')));
        QTest::keySequence(memo, QKeySequence::Paste);
        QApplication::clipboard()->clear();
    }
    answer.stop();
    std::cout << (refused.isEmpty() ? "shown" : "refused: " + refused.toStdString()) << "\n";
    Control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("Eva"));
    Control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Nová"));
    Control<QLineEdit>(form, "Edit3")->setText(QStringLiteral("11"));
    Control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("140"));
    Control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("ulozene.txt"));
    QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
    QFile saved(QStringLiteral("ulozene.txt"));
    if (!saved.open(QIODevice::ReadOnly)) return 6;
    // Its start and its end: the whole of it read here would be counted against the limit.
    const QByteArray start = saved.read(4096);
    saved.seek(std::max<qint64>(0, saved.size() - 4096));
    const QByteArray end = saved.read(4096);
    const bool kept = start.contains("Zajtra zosity\r\n") &&
                      end.contains("\r\nEva\r\nNov\xE1\r\n11\r\n140 cm\r\n");
    std::cout << (kept ? "saved" : "not saved") << "\n";
    return kept ? 0 : 7;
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
        if (seconds <= 0) bench::Fail("the click did not run");
        state.SetIterationTime(seconds);
        total += seconds;
        state.counters["peak_rss"] = memory;
    }
    state.counters["x_wc_l"] = total / static_cast<double>(state.iterations()) / wcSeconds;
}

using bench::Fastest;

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--click-once") {
        return ClickOnce(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                         std::atoi(argv[4]));
    }
    if (argc == 4 && std::string(argv[1]) == "--answer-once") {
        return AnswerOnce(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    }
    if (argc == 5 && std::string(argv[1]) == "--hung-once") {
        return HungOnce(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                        QString::fromUtf8(argv[4]));
    }
    if (argc == 4 && std::string(argv[1]) == "--under-limit-once") {
        const bench::BenchFolder folder(QStringLiteral("window_bench-under-limit"));
        QDir::setCurrent(folder.path());
        return UnderLimitOnce(argv[2], std::atoi(argv[3]));
    }
    if (argc == 3 && std::string(argv[1]) == "--paste-once") return PasteOnce(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--long-name-once") {
        const bench::BenchFolder folder(QStringLiteral("window_bench-long-name"));
        QDir::setCurrent(folder.path());
        return LongNameOnce(std::atoi(argv[2]));
    }
    const bench::BenchFolder folder(QStringLiteral("window_bench-files"));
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
    benchmark::RegisterBenchmark("TypeKey", TypeKey)->Arg(1000000)->Unit(benchmark::kMillisecond);
    for (const int mebibytes : {1, 16, 256}) {
        benchmark::RegisterBenchmark("LongName",
                                     [&self](benchmark::State& s) { LongName(s, self); })
            ->Arg(mebibytes)
            ->UseManualTime()
            ->Iterations(mebibytes >= 256 ? 1 : 3)
            ->Unit(benchmark::kMillisecond);
    }
    for (const int mebibytes : {10, 100}) {
        benchmark::RegisterBenchmark("LongPaste",
                                     [&self](benchmark::State& s) { LongPaste(s, self); })
            ->Arg(mebibytes)
            ->UseManualTime()
            ->Iterations(mebibytes >= 100 ? 1 : 3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
