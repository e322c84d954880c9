// "Pridaj" in the real window with a large results area, beside Lines::SaveToFile of the same
// text: the rest of what the click does should cost little next to the save itself. Runs on
// the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Run: build/bench/window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <string>

#include "form1.h"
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
    ziaci::MemoryText area(Records(static_cast<int>(state.range(0))).replace('\n', "\r\n"));
    const ziaci::Lines lines(area);
    for (auto _ : state) lines.SaveToFile(QStringLiteral("ziaci.txt"));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    benchmark::Initialize(&argc, argv);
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
