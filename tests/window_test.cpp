#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "error_box.h"
#include "file/save.h"
#include "form1.h"
#include "off_the_window.h"
#include "progress.h"
#include "results_accessible.h"
#include "start_up.h"
#include "system/memory.h"
#include "system_support.h"

namespace {

// What a modal box showed, read off the screen's widgets.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QStringList later;  // the texts of boxes after the first, each closed with its first button
};

// What a progress dialog showed before its "Zrušiť" was clicked.
struct ProgressSeen {
    bool shown = false;
    QString title;
    QString text;
    QString button;
    int maximum = -1;
    bool boxSeen = false;  // a message box came up as well
};

QByteArray FileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray Windows1250(const char* utf8) {
    // The few Slovak letters of these tests, in the pupil file's code page.
    QByteArray bytes = QByteArray(utf8);
    const std::pair<const char*, char> letters[] = {{"á", '\xE1'}, {"č", '\xE8'}, {"ý", '\xFD'},
                                                    {"š", '\x9A'}, {"ž", '\x9E'}, {"í", '\xED'}};
    for (const auto& [letter, byte] : letters) bytes.replace(letter, QByteArray(1, byte));
    return bytes;
}

// Where file work waits until the test opens it: the file system of a share whose server has
// gone, until it comes back. A test that failed to open it (a window held by the work) is not
// held for ever: after a minute the gate opens itself, and says so.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        if (!opened_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; })) {
            gaveUp_ = open_ = true;
        }
    }
    bool GaveUp() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return gaveUp_;
    }
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool Waiting() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool waiting_ = false;
    bool gaveUp_ = false;
};

// The pupil file, its reads held at the gate.
class HeldSource final : public ziaci::ByteSource {
public:
    HeldSource(std::unique_ptr<ziaci::ByteSource> file, std::shared_ptr<Gate> gate)
        : file_(std::move(file)), gate_(std::move(gate)) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        gate_->Wait();
        return file_->ReadAt(offset, buffer, size);
    }
    std::uint64_t Size() const override { return file_->Size(); }

private:
    std::unique_ptr<ziaci::ByteSource> file_;
    std::shared_ptr<Gate> gate_;
};

// A save whose writing is held at the gate once it has told its size.
class HeldTarget final : public ziaci::SaveTarget {
public:
    HeldTarget(std::unique_ptr<ziaci::SaveTarget> target, std::shared_ptr<Gate> gate)
        : target_(std::move(target)), gate_(std::move(gate)) {}
    std::optional<ziaci::FileIdentity> FilledIdentity() override {
        return target_->FilledIdentity();
    }
    bool ReadExisting(const std::function<void(std::string_view)>& take) override {
        return target_->ReadExisting(take);
    }
    bool HoldExisting() override { return target_->HoldExisting(); }
    void RemoveStaleTemporaries() override { target_->RemoveStaleTemporaries(); }
    void CreateTemporary() override { target_->CreateTemporary(); }
    bool Write(std::string_view bytes) override {
        ziaci::ReportProgress(0, bytes.size());
        gate_->Wait();
        return target_->Write(bytes);
    }
    bool Sync() override { return target_->Sync(); }
    void Replace() override { target_->Replace(); }
    std::optional<ziaci::FileIdentity> Identity() override { return target_->Identity(); }

private:
    std::unique_ptr<ziaci::SaveTarget> target_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace

// What the screen reader's bridge is told: the caret, the selection and the text changed, as
// the results area's accessible events carry them on.
struct Told {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int caret = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
    int changeAt = -1;
    QString inserted;
    int removed = 0;
};
std::vector<Told> told;

void RecordTold(QAccessibleEvent* event) {
    if (!qobject_cast<QPlainTextEdit*>(event->object())) return;
    Told t;
    t.type = event->type();
    switch (event->type()) {
        case QAccessible::TextCaretMoved:
            t.caret = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        case QAccessible::TextSelectionChanged: {
            auto* selected = static_cast<QAccessibleTextSelectionEvent*>(event);
            t.caret = selected->cursorPosition();
            t.selectionStart = selected->selectionStart();
            t.selectionEnd = selected->selectionEnd();
            break;
        }
        case QAccessible::TextInserted: {
            auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
            t.changeAt = inserted->changePosition();
            t.inserted = inserted->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            t.changeAt = removed->changePosition();
            t.removed = static_cast<int>(removed->textRemoved().size());
            break;
        }
        case QAccessible::TextUpdated: {
            auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            t.changeAt = updated->changePosition();
            t.inserted = updated->textInserted();
            t.removed = static_cast<int>(updated->textRemoved().size());
            break;
        }
        default:
            return;
    }
    told.push_back(t);
}

// The events that Qt's box sends once a screen reader's bridge is active, which the offscreen
// platform has none of, on their way to the bridge: at each move of the caret a selection event
// (QPlainTextEdit's, in its document's positions, anchor first), at each change of the text an
// event of its text control (its position and counts, the text inserted as the document holds
// it).
class ActiveBridge : public QObject {
public:
    explicit ActiveBridge(QPlainTextEdit* box) : box_(box) {
        told.clear();
        connect(box, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            const QTextCursor cursor = box_->textCursor();
            QAccessibleTextSelectionEvent event(box_, cursor.anchor(), cursor.position());
            event.setCursorPosition(cursor.position());
            TellScreenReaderForTests(&event, RecordTold);
        });
        connect(box->document(), &QTextDocument::contentsChange, this,
                [this](int from, int removed, int added) {
                    QTextCursor range(box_->document());
                    range.setPosition(from);
                    range.setPosition(
                        std::min(box_->document()->characterCount() - 1, from + added),
                        QTextCursor::KeepAnchor);
                    const QString inserted = range.selectedText();
                    const QString gone(removed, u' ');
                    if (removed == 0) {
                        QAccessibleTextInsertEvent event(box_, from, inserted);
                        TellScreenReaderForTests(&event, RecordTold);
                    } else if (added == 0) {
                        QAccessibleTextRemoveEvent event(box_, from, gone);
                        TellScreenReaderForTests(&event, RecordTold);
                    } else {
                        QAccessibleTextUpdateEvent event(box_, from, gone, inserted);
                        TellScreenReaderForTests(&event, RecordTold);
                    }
                });
    }

private:
    QPlainTextEdit* box_;
};

// The last event of `type` told, if any.
std::optional<Told> LastTold(QAccessible::Event type) {
    for (auto at = told.rbegin(); at != told.rend(); ++at) {
        if (at->type == type) return *at;
    }
    return std::nullopt;
}

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsEmptyWithTheDefaultFileName();
    void wholeRunThroughTheWindow();
    void refusedAdditionLeavesTheWindowAsItWas_data();
    void refusedAdditionLeavesTheWindowAsItWas();
    void replacingAFileThisWindowDidNotWriteAsksFirst_data();
    void replacingAFileThisWindowDidNotWriteAsksFirst();
    void areaTheFileCannotHoldIsRefusedBeforeTheQuestion();
    void progressDelayStartsAgainAfterTheQuestion();
    void failedSaveKeepsTheLinesAndAsksBeforeClosing();
    void answeringYesClosesAndDropsTheUnsavedLines();
    void statisticsBeforeTheFirstAdditionShowAnError();
    void areaEditedByHandIsSavedAsItStands();
    void softLineBreakIsALineEnd();
    void secondClickDuringFileWorkStartsNothing();
    void hungFileSystemNeverHoldsTheWindow();
    void hungSaveSaysItIsSavingUntilItStops();
    void programClosesWhileAHeldSaveEnds();
    void pastedEndOfFileMarkIsNeverStored();
    void statisticOnAnEndlessFileIsCancelled();
    void nameTooLongToShowIsRefused_data();
    void nameTooLongToShowIsRefused();
    void longNameIsKeptWholeInDisplayLines_data();
    void longNameIsKeptWholeInDisplayLines();
    void caretCrossesEveryDisplayBreakInOneKey();
    void longPasteGoesInInStepsAndIsCancelledWhole();
    void pasteTooLargeForTheMemoryIsRefused();
    void fileHeldByAnotherProgram();
    void cancelledSaveKeepsTheFileAndAsksBeforeClosing();
    void errorBoxCopiesItsMessage();
    void fullStopRule_data();
    void fullStopRule();
    void tabOrderAndLabelsForScreenReaders();
    void newestLineStaysInView();
    void launcherKeepsThePupilFileInTheDocumentsFolder_data();
    void editorsUtf8ListShowsItsNames_data();
    void editorsUtf8ListShowsItsNames();
    void launcherKeepsThePupilFileInTheDocumentsFolder();

private:
    template <typename T>
    T* Control(const char* name) {
        T* widget = form_->findChild<T*>(QLatin1String(name));
        if (!widget) qFatal("no control %s", name);
        return widget;
    }
    // Key by key, as a keyboard layout with the Slovak letters sends them.
    static void TypeInto(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }
    void Type(const char* box, const QString& text) {
        QLineEdit* edit = Control<QLineEdit>(box);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        TypeInto(edit, text);
    }
    void Fill(const QString& first, const QString& surname, const QString& age,
              const QString& height) {
        Type("Edit1", first);
        Type("Edit2", surname);
        Type("Edit3", age);
        Type("Edit4", height);
    }
    void AddPupil(const QString& first, const QString& surname, const QString& age,
                  const QString& height) {
        Fill(first, surname, age, height);
        Click("Button1");
    }
    // Does `action`, answering the first modal box with `answer` and reporting what it showed.
    BoxSeen WithBox(const std::function<void()>& action, const QString& answer = "OK",
                    const std::function<void(QMessageBox*)>& inBox = {}) {
        BoxSeen seen;
        QTimer poll;
        poll.setInterval(0);
        QPointer<QMessageBox> first;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isActiveWindow() || !box->isVisible()) return;  // as a person sees it
            if (seen.shown) {
                if (box == first) return;
                seen.later << box->text();
                QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
                return;
            }
            first = box;
            seen = {true, box->windowTitle(), box->text(), box->icon(), {}, {}};
            QAbstractButton* choice = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                seen.buttons << button->text().remove(QLatin1Char('&'));
                if (seen.buttons.back() == answer) choice = button;
            }
            if (inBox) inBox(box);
            if (box->isVisible()) {
                QTest::mouseClick(choice ? choice : box->buttons().front(), Qt::LeftButton);
            }
        });
        poll.start();
        action();
        poll.stop();
        return seen;
    }
    // Clicks `button`, waits for the progress dialog of its file work and cancels it there,
    // after `inDialog`, as a person would, once `ready` says the dialog shows what it will.
    ProgressSeen CancelInProgress(
        const char* button, const std::function<void()>& inDialog = {},
        const std::function<bool(QProgressDialog*)>& ready = [](QProgressDialog*) {
            return true;
        }) {
        ProgressSeen seen;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.boxSeen = true;
                QApplication::activeModalWidget()->close();
                return;
            }
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!dialog || seen.shown || !ready(dialog)) return;
            auto* cancel = dialog->findChild<QPushButton*>();
            seen = {true,
                    dialog->windowTitle(),
                    dialog->labelText(),
                    cancel ? cancel->text() : QString(),
                    dialog->maximum(),
                    false};
            if (inDialog) inDialog();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        poll.start();
        QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
        poll.stop();
        return seen;
    }
    BoxSeen Press(const char* button, const QString& answer = "OK",
                  const std::function<void(QMessageBox*)>& inBox = {}) {
        return WithBox([&] { QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton); },
                       answer, inBox);
    }
    // A click that should show no box; one that comes anyway is closed and fails the test.
    void Click(const char* button) {
        const BoxSeen box = Press(button);
        QVERIFY2(!box.shown, qPrintable(QStringLiteral("unexpected box: ") + box.text));
    }
    QString Area() { return Control<QPlainTextEdit>("Memo1")->toPlainText(); }
    // A new window whose statistics' readings, or whose saves, wait at `gate` while usedGate_.
    void UseFiles(const std::shared_ptr<Gate>& gate, bool saves) {
        usedGate_ = true;
        ziaci::FileOpener open = [this, gate, saves](const QString& name) {
            std::unique_ptr<ziaci::ByteSource> file = ziaci::OpenPupilFile(name);
            if (saves || !usedGate_) return file;
            return std::unique_ptr<ziaci::ByteSource>(new HeldSource(std::move(file), gate));
        };
        ziaci::SaveTargetOpener save = [this, gate, saves](const QString& name) {
            std::unique_ptr<ziaci::SaveTarget> target = ziaci::OpenSaveTarget(name);
            if (!saves || !usedGate_) return target;
            return std::unique_ptr<ziaci::SaveTarget>(new HeldTarget(std::move(target), gate));
        };
        form_ = std::make_unique<TForm1>(nullptr, open, save);
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString previousDir_;
    std::unique_ptr<TForm1> form_;
    std::atomic<bool> usedGate_{false};
};

void WindowTest::init() {
    // Each test runs in a folder of its own, where the default file name lands.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    previousDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup() {
    form_.reset();
    QDir::setCurrent(previousDir_);
    dir_.reset();
}

void WindowTest::startsEmptyWithTheDefaultFileName() {
    QFile::copy(QStringLiteral(ZIACI_TEST_DATA "/line_feeds.txt"), QStringLiteral("ziaci.txt"));
    TForm1 fresh;  // a pupil file present at start is not loaded
    auto* memo = fresh.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(fresh.findChild<QLineEdit*>(QStringLiteral("Edit5"))->text(),
             QStringLiteral("ziaci.txt"));
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Individuálna úloha"));
    QVERIFY(!memo->isReadOnly());
    auto* surname = fresh.findChild<QLineEdit*>(QStringLiteral("Edit2"));
    surname->insert(QString(40000, QLatin1Char('a')));  // the boxes have no length limit
    QCOMPARE(surname->text().size(), 40000);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void WindowTest::wholeRunThroughTheWindow() {
    const QByteArray first = Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n");
    const QByteArray second = Windows1250("Eva\r\nSlivková\r\n11\r\n140 cm\r\n\r\n");

    AddPupil("Ján", "Kováč", "12", "150");
    QCOMPARE(FileBytes("ziaci.txt"), first);
    for (const char* box : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
        QCOMPARE(Control<QLineEdit>(box)->text(), QString());
    }
    QCOMPARE(Control<QLineEdit>("Edit5")->text(), QStringLiteral("ziaci.txt"));

    AddPupil("Eva", "Slivková", "11", "140");
    QCOMPARE(FileBytes("ziaci.txt"), first + second);

    QString area = Area();
    Click("Button2");
    QCOMPARE(Area(), area + "Počet žiakov... 2\n\n");
    Click("Button3");
    QCOMPARE(Area(),
             area + "Počet žiakov... 2\n\nPriemerný vek... 11\n\nPriemerná výška... 145 cm\n\n");
    area = Area();
    Click("Button4");
    QCOMPARE(Area(), area + "Maximálna výška: Ján Kováč 150 cm\n\n");
    Click("Button5");
    QCOMPARE(
        Area(),
        area + "Maximálna výška: Ján Kováč 150 cm\n\nMinimálna výška: Eva Slivková 140 cm\n\n");
    QCOMPARE(FileBytes("ziaci.txt"), first + second);  // statistics never write

    AddPupil("Ivan", "Hríb", "13", "155");
    const QByteArray all = first + second +
                           Windows1250(
                               "Počet žiakov... 2\r\n\r\nPriemerný vek... 11\r\n\r\n"
                               "Priemerná výška... 145 cm\r\n\r\n"
                               "Maximálna výška: Ján Kováč 150 cm\r\n\r\n"
                               "Minimálna výška: Eva Slivková 140 cm\r\n\r\n"
                               "Ivan\r\nHríb\r\n13\r\n155 cm\r\n\r\n");
    QCOMPARE(FileBytes("ziaci.txt"), all);
    QCOMPARE(all.count("\r\n"), 25);

    Click("Button2");
    QVERIFY(Area().endsWith("Počet žiakov... 5\n\n"));
    area = Area();
    const BoxSeen box = Press("Button3");
    QCOMPARE(box.text, QStringLiteral("Invalid numeric input."));
    QCOMPARE(Area(), area);
}

void WindowTest::refusedAdditionLeavesTheWindowAsItWas_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters") << "Ján"
                             << "abc"
                             << "150"
                             << "'abc' is not a valid integer value.";
    QTest::newRow("empty age") << "Ján"
                               << ""
                               << "150"
                               << "'' is not a valid integer value.";
    QTest::newRow("trailing space") << "Ján"
                                    << "12 "
                                    << "150"
                                    << "'12 ' is not a valid integer value.";
    QTest::newRow("age before height") << "Ján"
                                       << "x"
                                       << "y"
                                       << "'x' is not a valid integer value.";
    QTest::newRow("height") << "Ján"
                            << "12"
                            << "1,5"
                            << "'1,5' is not a valid integer value.";
    QTest::newRow("name outside the code page") << "Jan ✓"
                                                << "12"
                                                << "150"
                                                << "'Jan ✓' cannot be stored in the pupil file.";
}

void WindowTest::refusedAdditionLeavesTheWindowAsItWas() {
    QFETCH(QString, first);
    QFETCH(QString, age);
    QFETCH(QString, height);
    QFETCH(QString, message);
    Type("Edit5", "iny.txt");
    Type("Edit1", first);
    Type("Edit2", "Kováč");
    Type("Edit3", age);
    Type("Edit4", height);
    const BoxSeen box = Press("Button1");
    QVERIFY(box.shown);
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, ziaci::ProgramTitle());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(Area(), QString());
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), first);
    QCOMPARE(Control<QLineEdit>("Edit3")->text(), age);
    QCOMPARE(Control<QLineEdit>("Edit4")->text(), height);
    QVERIFY(!QFile::exists("iny.txt"));
    QCOMPARE(form_->Register().PupilFileName(), QStringLiteral("iny.txt"));
}

// A save writes the whole area over the file: one whose contents this window never held is
// replaced only when the user says so.
void WindowTest::replacingAFileThisWindowDidNotWriteAsksFirst_data() {
    QTest::addColumn<QByteArray>("atStart");    // ziaci.txt before the window saves; "-": none
    QTest::addColumn<int>("earlier");           // additions before the one looked at
    QTest::addColumn<QByteArray>("meanwhile");  // what another program then writes there
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("answer");  // "Esc", "close" or a button's text
    QTest::addColumn<QString>("box");     // what the box said; empty: no box
    QTest::addColumn<bool>("added");

    const QByteArray monday = Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n");
    const QString question =
        QStringLiteral("Súbor %1 už obsahuje údaje, ktoré toto okno neuložilo. Nahradiť ho?");
    const QString ziaci = QStringLiteral("ziaci.txt");
    QTest::newRow("yesterday's file, Nie") << monday << 0 << QByteArray() << ziaci << "11"
                                           << "Nie" << question.arg(ziaci) << false;
    QTest::newRow("yesterday's file, Áno") << monday << 0 << QByteArray() << ziaci << "11"
                                           << "Áno" << question.arg(ziaci) << true;
    QTest::newRow("yesterday's file, Esc") << monday << 0 << QByteArray() << ziaci << "11"
                                           << "Esc" << question.arg(ziaci) << false;
    QTest::newRow("yesterday's file, box closed") << monday << 0 << QByteArray() << ziaci << "11"
                                                  << "close" << question.arg(ziaci) << false;
    QTest::newRow("second addition") << QByteArray("-") << 1 << QByteArray() << ziaci << "11"
                                     << "" << QString() << true;
    QTest::newRow("third addition, asked once before")
        << monday << 2 << QByteArray() << ziaci << "11"
        << "" << QString() << true;
    QTest::newRow("rewritten by another program")
        << QByteArray("-") << 1 << Windows1250("Eva\r\nNová\r\n11\r\n140 cm\r\n\r\n") << ziaci
        << "11"
        << "Nie" << question.arg(ziaci) << false;
    QTest::newRow("switched to another class's file")
        << QByteArray("-") << 1 << QByteArray() << "5b.txt"
        << "11"
        << "Nie" << question.arg("5b.txt") << false;
    QTest::newRow("missing file") << QByteArray("-") << 0 << QByteArray() << ziaci << "11"
                                  << "" << QString() << true;
    QTest::newRow("empty file") << QByteArray() << 0 << QByteArray() << ziaci << "11"
                                << "" << QString() << true;
    QTest::newRow("refused age") << monday << 0 << QByteArray() << ziaci << "abc"
                                 << "OK"
                                 << "'abc' is not a valid integer value." << false;
}

void WindowTest::replacingAFileThisWindowDidNotWriteAsksFirst() {
    QFETCH(QByteArray, atStart);
    QFETCH(int, earlier);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QString, fileName);
    QFETCH(QString, age);
    QFETCH(QString, answer);
    QFETCH(QString, box);
    QFETCH(bool, added);
    const auto write = [](const QString& name, const QByteArray& bytes) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    if (atStart != "-") write("ziaci.txt", atStart);
    write("5b.txt", Windows1250("Ivan\r\nHríb\r\n13\r\n155 cm\r\n\r\n"));
    for (int i = 0; i < earlier; ++i) {
        Fill("Eva", "Slivková", "11", "140");
        Press("Button1", "Áno");
        QVERIFY(FileBytes("ziaci.txt").endsWith("140 cm\r\n\r\n"));
    }
    if (!meanwhile.isEmpty()) write("ziaci.txt", meanwhile);

    const QByteArray before = FileBytes(fileName);
    const QString area = Area();
    Type("Edit5", fileName);
    Fill("Peter", "Malý", age, "145");
    const BoxSeen seen = Press("Button1", answer, [&](QMessageBox* shown) {
        if (shown->icon() != QMessageBox::Question) return;
        QCOMPARE(shown->defaultButton()->text(), QStringLiteral("Nie"));
        if (answer == "Esc") QTest::keyClick(shown, Qt::Key_Escape);
        if (answer == "close") shown->close();
    });
    QCOMPARE(seen.shown ? seen.text : QString(), box);
    if (seen.shown) {
        QCOMPARE(seen.title, ziaci::ProgramTitle());
        const bool question = seen.text.endsWith('?');
        QCOMPARE(seen.icon, question ? QMessageBox::Question : QMessageBox::Critical);
        QCOMPARE(seen.buttons, question ? (QStringList{"Áno", "Nie"}) : QStringList{"OK"});
    }
    QCOMPARE(form_->Register().PupilFileName(), fileName);
    if (added) {
        QCOMPARE(Area(), area + "Peter\nMalý\n11\n145 cm\n\n");
        QCOMPARE(FileBytes(fileName), Windows1250(Area().replace('\n', "\r\n").toUtf8()));
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), QString());
    } else {
        QCOMPARE(FileBytes(fileName), before);
        QCOMPARE(Area(), area);
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Peter"));
        QCOMPARE(Control<QLineEdit>("Edit3")->text(), age);
        QVERIFY(!form_->Register().LastAdditionUnsaved());
    }
}

// A name shown from an editor's UTF-8 list may hold a letter the pupil file cannot: the save
// would fail, so no question is asked before it does.
void WindowTest::areaTheFileCannotHoldIsRefusedBeforeTheQuestion() {
    QFile yesterday("ziaci.txt");
    QVERIFY(yesterday.open(QIODevice::WriteOnly));
    yesterday.write(Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n"));
    yesterday.close();
    const QByteArray before = FileBytes("ziaci.txt");
    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    TypeInto(memo, QStringLiteral("Maximálna výška: Bjørn Ås 190 cm"));
    Fill("Eva", "Nová", "11", "140");
    const BoxSeen box = Press("Button1", "Áno");
    QCOMPARE(box.text, QStringLiteral(
                           "The results area holds text that cannot be stored in the pupil file."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.later, QStringList());
    QCOMPARE(FileBytes("ziaci.txt"), before);
    // As after every failed save, the record is in the area and the boxes keep it.
    QCOMPARE(Area(), QStringLiteral("Maximálna výška: Bjørn Ås 190 cm\nEva\nNová\n11\n140 cm\n"));
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva"));
    QVERIFY(form_->Register().LastAdditionUnsaved());
}

// However long the replace question is up, the save after it shows its progress dialog only
// once it has itself run for the delay: a small save flashes none.
void WindowTest::progressDelayStartsAgainAfterTheQuestion() {
    QFile yesterday("ziaci.txt");
    QVERIFY(yesterday.open(QIODevice::WriteOnly));
    yesterday.write(Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n"));
    yesterday.close();
    auto now = std::chrono::steady_clock::now();
    form_->SetProgressDelay(std::chrono::milliseconds(500), [&now] { return now; });
    struct ShownDialogs final : QObject {
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) ++count;
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    Fill("Eva", "Nová", "11", "140");
    // The teacher thinks for a minute before "Áno".
    const BoxSeen box =
        Press("Button1", "Áno", [&now](QMessageBox*) { now += std::chrono::minutes(1); });
    qApp->removeEventFilter(&shown);
    QVERIFY(box.text.endsWith("Nahradiť ho?"));
    QCOMPARE(shown.count, 0);
    QVERIFY(FileBytes("ziaci.txt").startsWith("Eva"));
}

void WindowTest::failedSaveKeepsTheLinesAndAsksBeforeClosing() {
    Type("Edit5", "chyba/ziaci.txt");
    Fill("Ján", "Kováč", "12", "150");
    BoxSeen box = Press("Button1");
    QCOMPARE(box.text, QStringLiteral("Cannot create file chyba/ziaci.txt."));
    QCOMPARE(Area(), QStringLiteral("Ján\nKováč\n12\n150 cm\n\n"));
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Ján"));

    box = WithBox([&] { form_->close(); }, "Nie");
    QCOMPARE(box.text, QStringLiteral("Posledné pridané údaje sa nepodarilo uložiť do súboru. "
                                      "Naozaj chcete program zavrieť?"));
    QCOMPARE(box.buttons, (QStringList{"Áno", "Nie"}));
    QCOMPARE(box.title, ziaci::ProgramTitle());
    QVERIFY(form_->isVisible());

    // Escape answers "Nie" too.
    box = WithBox([&] { form_->close(); }, "",
                  [](QMessageBox* question) {
                      QCOMPARE(question->defaultButton()->text(), QStringLiteral("Nie"));
                      QTest::keyClick(question, Qt::Key_Escape);
                  });
    QVERIFY(box.shown);
    QVERIFY(form_->isVisible());

    // The next good save writes the kept lines too; then closing asks nothing.
    Type("Edit5", "ziaci.txt");
    Click("Button1");
    QCOMPARE(
        FileBytes("ziaci.txt"),
        Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\nJán\r\nKováč\r\n12\r\n150 cm\r\n\r\n"));
    box = WithBox([&] { form_->close(); });
    QVERIFY(!box.shown);
    QVERIFY(!form_->isVisible());
}

void WindowTest::answeringYesClosesAndDropsTheUnsavedLines() {
    Type("Edit5", "chyba/ziaci.txt");
    Fill("Ján", "Kováč", "12", "150");
    QVERIFY(Press("Button1").shown);
    const BoxSeen box = WithBox([&] { form_->close(); }, "Áno");
    QVERIFY(box.shown);
    QVERIFY(!form_->isVisible());
}

void WindowTest::statisticsBeforeTheFirstAdditionShowAnError() {
    for (const char* button : {"Button2", "Button3", "Button4", "Button5"}) {
        const BoxSeen box = Press(button);
        QCOMPARE(box.text, QStringLiteral("I/O error 6."));
    }
    QCOMPARE(Area(), QString());
}

void WindowTest::areaEditedByHandIsSavedAsItStands() {
    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    // A note without a line end after it: the first line added supplies it, and the empty
    // fifth line of the record then only ends the height's line.
    QTest::keyClicks(memo, "Trieda 5.A");
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = Windows1250("Trieda 5.A\r\nJán\r\nKováč\r\n12\r\n150 cm\r\n");
    QCOMPARE(FileBytes("ziaci.txt"), saved);

    // A character the code page lacks: the save is refused, the file and the area stay.
    memo->moveCursor(QTextCursor::End);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("✓"));
    QApplication::sendEvent(memo, &press);
    const QString area = Area();
    Fill("Eva", "Nová", "11", "140");
    const BoxSeen box = Press("Button1");
    QCOMPARE(box.text, QStringLiteral(
                           "The results area holds text that cannot be stored in the pupil file."));
    QCOMPARE(Area(), area + "\nEva\nNová\n11\n140 cm\n");
    QCOMPARE(FileBytes("ziaci.txt"), saved);
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva"));
}

// Shift+Enter in the results area breaks the line within its paragraph; the file sees a line
// end there like any other.
void WindowTest::softLineBreakIsALineEnd() {
    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    QTest::keyClicks(memo, "Trieda");
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(memo, "5.A");
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(memo->document()->blockCount(), 1);  // one paragraph: the breaks are soft
    // A line end for the screen reader and the clipboard too.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(memo);
    QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("Trieda\n5.A\n"));
    QCOMPARE(reader->textInterface()->text(0, 11), QStringLiteral("Trieda\n5.A\n"));
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Trieda\n5.A\n"));
    memo->moveCursor(QTextCursor::End);
    AddPupil("Ján", "Kováč", "12", "150");
    QCOMPARE(FileBytes("ziaci.txt"),
             Windows1250("Trieda\r\n5.A\r\nJán\r\nKováč\r\n12\r\n150 cm\r\n\r\n"));
}

// While file work runs, its dialog serves the window's events: a click that comes anyway, from
// a program or an accessibility tool, must not start a second operation.
// A share that never comes back would hold a save, and the window, for ever: once asked to
// stop, its dialog offers to close the program, which asks first, as after any failed save.
void WindowTest::programClosesWhileAHeldSaveEnds() {
    const auto gate = std::make_shared<Gate>();
    UseFiles(gate, true);
    usedGate_ = false;
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    usedGate_ = true;
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    Fill("Eva", "Nová", "11", "140");
    // As a person does: "Zrušiť" once the dialog shows the save's size, "Zavrieť program" once
    // it says that the save goes on, and "Áno" to the question.
    QString question;
    bool cancelled = false;
    QTimer person;
    connect(&person, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Áno"))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            return;
        }
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (!cancelled && dialog->maximum() == 100) {
            cancelled = true;
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        } else if (cancelled && dialog->labelText().contains("zastaví")) {
            // From a timer of its own: the question it brings up is answered from this one.
            QPushButton* close = dialog->findChild<QPushButton*>();
            QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
        }
    });
    person.start(0);
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    person.stop();
    QCOMPARE(question, QStringLiteral("Posledné pridané údaje sa nepodarilo uložiť do súboru. "
                                      "Naozaj chcete program zavrieť?"));
    QVERIFY(!form_->isVisible());
    QCOMPARE(ziaci::OffTheWindow::StillRunning(), 1);
    gate->Open();
    QTRY_COMPARE(ziaci::OffTheWindow::StillRunning(), 0);
    QCOMPARE(FileBytes("ziaci.txt"), saved);  // the save, asked to stop, stopped
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"ziaci.txt"});
}

void WindowTest::secondClickDuringFileWorkStartsNothing() {
    const auto gate = std::make_shared<Gate>();
    UseFiles(gate, false);
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    const QString area = Area();
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    Fill("Eva", "Nová", "11", "140");
    const ProgressSeen seen = CancelInProgress("Button2", [this] {
        for (const char* button : {"Button1", "Button2", "Button3", "Button4", "Button5"}) {
            Control<QPushButton>(button)->click();
        }
    });
    gate->Open();
    QVERIFY(seen.shown);
    QVERIFY(!seen.boxSeen);
    QCOMPARE(Area(), area);
    QCOMPARE(FileBytes("ziaci.txt"), saved);
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva"));
}

// A file system that stops answering (a share whose server has gone) holds the statistic's
// reading, never the window: its dialog shows, the window keeps drawing, "Zrušiť" gives it back
// at once, another file can be read meanwhile, and the window closes; the reading, once the
// file system answers again, ends with its answer dropped.
void WindowTest::hungFileSystemNeverHoldsTheWindow() {
    const auto gate = std::make_shared<Gate>();
    UseFiles(gate, false);
    AddPupil("Ján", "Kováč", "12", "150");
    const QString area = Area();
    form_->SetProgressDelay(std::chrono::milliseconds(100));
    int turns = 0;
    QTimer turning;
    connect(&turning, &QTimer::timeout, [&] { ++turns; });
    turning.start(5);
    const ProgressSeen seen = CancelInProgress(
        "Button3", [this] { form_->close(); },
        [&](QProgressDialog*) { return gate->Waiting() && turns > 20; });
    turning.stop();
    QVERIFY(!gate->GaveUp());
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Čítam súbor žiakov..."));
    QVERIFY(form_->isVisible());  // closing waits for the work's dialog
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(Area(), area);
    QCOMPARE(ziaci::OffTheWindow::StillRunning(), 1);

    // Meanwhile another file reads: the held one keeps the reading's threads to itself.
    {
        QFile other("other.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        for (int i = 0; i < 300000; ++i) other.write("Eva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n");
    }
    Type("Edit5", "other.txt");
    Fill("", "", "x", "1");
    QCOMPARE(Press("Button1").text, QStringLiteral("'x' is not a valid integer value."));
    usedGate_ = false;  // the other file is read as it is
    Click("Button2");
    QCOMPARE(Area(), area + "Počet žiakov... 300000\n\n");

    form_->close();
    QVERIFY(!form_->isVisible());
    gate->Open();
    QTRY_COMPARE(ziaci::OffTheWindow::StillRunning(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(Area(), area + "Počet žiakov... 300000\n\n");
}

// A save held by its file system cannot be taken back half-way: after "Zrušiť" its dialog says
// so and stays until the save stops; the old file stays as it was and the lines stay in the
// area, unsaved.
void WindowTest::hungSaveSaysItIsSavingUntilItStops() {
    const auto gate = std::make_shared<Gate>();
    UseFiles(gate, true);
    usedGate_ = false;
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    usedGate_ = true;
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    Fill("Eva", "Nová", "11", "140");
    QString ending;
    QTimer afterCancel;
    connect(&afterCancel, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->labelText().contains("zastaví")) return;
        ending = dialog->labelText() + " / " + dialog->findChild<QPushButton*>()->text();
        form_->close();  // the window waits for the save
        QVERIFY(form_->isVisible());
        afterCancel.stop();
        gate->Open();
    });
    const ProgressSeen seen = CancelInProgress(
        "Button1", [&] { afterCancel.start(0); },
        [](QProgressDialog* dialog) { return dialog->maximum() == 100; });
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Ukladám súbor žiakov..."));
    QCOMPARE(seen.button, QStringLiteral("Zrušiť"));
    QCOMPARE(ending, QStringLiteral("Ukladám súbor žiakov...\nUkladanie sa zastaví, len čo "
                                    "úložisko súboru odpovie. Pridané údaje zostávajú v okne. / "
                                    "Zavrieť program"));
    QVERIFY(!seen.boxSeen);
    QCOMPARE(FileBytes("ziaci.txt"), saved);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"ziaci.txt"});
    QCOMPARE(Area(), QStringLiteral("Ján\nKováč\n12\n150 cm\n\nEva\nNová\n11\n140 cm\n\n"));
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva"));
    QVERIFY(form_->Register().LastAdditionUnsaved());
}

// Ctrl+Z, the byte at which readers stop, cannot be typed but can be pasted.
void WindowTest::pastedEndOfFileMarkIsNeverStored() {
    const auto paste = [](QWidget* into, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        into->setFocus();
        QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
    };
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    const QString area = Area();

    Fill("", "Nová", "11", "140");
    paste(Control<QLineEdit>("Edit1"), QStringLiteral("Eva\x1A"));
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva\x1A"));
    BoxSeen box = Press("Button1");
    QCOMPARE(box.text, QStringLiteral("'Eva\x1A' cannot be stored in the pupil file."));
    QCOMPARE(Area(), area);

    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->moveCursor(QTextCursor::End);
    paste(memo, QStringLiteral("\x1A"));
    QCOMPARE(Area(), area + QStringLiteral("\x1A"));
    Type("Edit1", "Eva");
    box = Press("Button1");
    QCOMPARE(box.text, QStringLiteral(
                           "The results area holds text that cannot be stored in the pupil file."));
    QCOMPARE(FileBytes("ziaci.txt"), saved);
    QVERIFY(form_->Register().LastAdditionUnsaved());
}

// A file that never ends (a symbolic link is enough) holds the reading until the user stops
// it; the window stays the same.
void WindowTest::statisticOnAnEndlessFileIsCancelled() {
    if (QSysInfo::kernelType() == QLatin1String("winnt")) {
        QSKIP("Windows has no file that never ends; the save's cancel shows the dialog there");
    }
    AddPupil("Ján", "Kováč", "12", "150");
    const QString area = Area();
    QVERIFY(QFile::remove("ziaci.txt"));
    QVERIFY(QFile::link("/proc/self/pagemap", "ziaci.txt"));
    // A cancel that does not stop the work would hold the test for ever: it fails instead.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { qFatal("the cancelled count is still running"); });
    watchdog.start(20000);
    const ProgressSeen seen = CancelInProgress("Button2", [this] {
        form_->close();  // refused while the work runs
        QVERIFY(form_->isVisible());
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, ziaci::ProgramTitle());
    QCOMPARE(seen.text, QStringLiteral("Čítam súbor žiakov..."));
    QCOMPARE(seen.button, QStringLiteral("Zrušiť"));
    QCOMPARE(seen.maximum, 0);  // the system tells no size: a busy bar
    QVERIFY(!seen.boxSeen);
    QCOMPARE(Area(), area);
    QVERIFY(!QApplication::activeModalWidget());
    form_->close();  // nothing is unsaved: closes without a question
    QVERIFY(!form_->isVisible());
}

// A file of 300 MB without a line end is one pupil whose first name cannot be shown.
void WindowTest::nameTooLongToShowIsRefused_data() {
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("memoryFree");  // 0: as the machine has it
    QTest::addColumn<QString>("message");
    // More characters than the window's area can count.
    QTest::newRow("more than the area holds")
        << (qint64{1} << 30) + 1 << qint64{0}
        << "The pupil found has a name of more than 1073741824 bytes, too long to be shown.";
    // More memory than the process may take: asked before any of it is taken.
    QTest::newRow("more than the memory free")
        << (qint64{300} << 20) << (qint64{500} << 20)
        << "The pupil found has a name of 315 MB, too long to be shown with the memory free: "
           "about 1051 MB are needed, 525 MB are free.";
}

// A file of hundreds of megabytes without a line end is one pupil whose first name cannot be
// shown: refused before anything is added, and the window carries on.
void WindowTest::nameTooLongToShowIsRefused() {
    QFETCH(qint64, length);
    QFETCH(qint64, memoryFree);
    QFETCH(QString, message);
    AddPupil("Ján", "Kováč", "12", "150");
    const QString area = Area();
    {
        QFile file("ziaci.txt");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(length));  // sparse: NUL bytes, taking no room
    }
    if (memoryFree) ziaci::SetMemoryAvailableForTests(static_cast<std::uint64_t>(memoryFree));
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    bool progressShown = true;
    const BoxSeen box = Press("Button5", "OK", [&](QMessageBox*) {
        const auto dialogs = form_->findChildren<QProgressDialog*>();
        progressShown = std::any_of(dialogs.begin(), dialogs.end(),
                                    [](const QProgressDialog* d) { return d->isVisible(); });
    });
    ziaci::SetMemoryAvailableForTests(std::nullopt);
    QVERIFY2(!progressShown, "the error box came over the progress dialog of the ended work");
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(Area(), area);
    Click("Button2");  // the window carries on
    QCOMPARE(Area(), area + QStringLiteral("Počet žiakov... 0\n\n"));
}

// A name of megabytes (a file without line ends is one first name) is shown in display lines
// of a few thousand characters, as Qt lays out a paragraph whole; the line stays one line for
// a screen reader, for Backspace at a display line's start, for the clipboard and the save.
void WindowTest::longNameIsKeptWholeInDisplayLines_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("one display line") << 4096 - 17;  // with "Maximálna výška: " before it
    QTest::newRow("a character more") << 4096 - 16;
    QTest::newRow("some megabytes") << (3 << 20) + 5;
}

void WindowTest::longNameIsKeptWholeInDisplayLines() {
    QFETCH(int, length);
    AddPupil("Ján", "Kováč", "12", "150");
    QString name;
    name.reserve(length + 7);
    while (name.size() < length) name += QStringLiteral("Jánošík");
    name.truncate(length);
    {
        QFile file("ziaci.txt");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Windows1250((QStringLiteral("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n") + name +
                                QStringLiteral("\r\nKováč\r\n12\r\n190 cm\r\n\r\n"))
                                   .toUtf8()
                                   .constData()));
    }
    Click("Button4");
    auto* memo = Control<QPlainTextEdit>("Memo1");
    int longest = 0;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        longest = std::max(longest, block.length() - 1);
    }
    QVERIFY(longest <= 4096);
    QString expected = QStringLiteral("Ján\nKováč\n12\n150 cm\n\nMaximálna výška: ") + name +
                       QStringLiteral(" Kováč 190 cm\n\n");
    // QVERIFY, not QCOMPARE, where a failure would print megabytes.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(memo);
    QVERIFY(reader && reader->textInterface());
    QCOMPARE(reader->textInterface()->characterCount(), expected.size());
    QVERIFY(reader->textInterface()->text(0, int(expected.size())) == expected);
    QVERIFY(reader->text(QAccessible::Value) == expected);

    // Undone and done again, the line is as it was: the display breaks come back as such.
    memo->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(reader->textInterface()->characterCount() < expected.size());
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // redo
    }
    QVERIFY(reader->text(QAccessible::Value) == expected);

    const int lineStart = int(expected.indexOf(QStringLiteral("Maximálna")));
    if (length + 17 > 4096) {
        // Backspace at the start of the name's second display line takes the character before
        // the break, as within any line.
        QTextBlock second = memo->document()->findBlock(lineStart).next();
        QTextCursor cursor(second);
        memo->setTextCursor(cursor);
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Backspace);
        expected.remove(lineStart + 4095, 1);
        QCOMPARE(reader->textInterface()->characterCount(), expected.size());
    }
    // A note pasted at the end, the last change before the area is read.
    QGuiApplication::clipboard()->setText(QStringLiteral("Trieda 5.A"));
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    expected += QStringLiteral("Trieda 5.A");
    QVERIFY(reader->text(QAccessible::Value) == expected);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text() == expected);

    Fill("Eva", "Nová", "11", "140");
    QVERIFY(Press("Button1", "Áno").text.endsWith("Nahradiť ho?"));
    expected += QStringLiteral("\nEva\nNová\n11\n140 cm\n");
    QVERIFY(FileBytes("ziaci.txt") ==
            Windows1250(
                expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8().constData()));
}

// A line of 10,000 characters is three display lines; the caret and the selection cross each
// break in one key, on screen and as the screen reader is told, and what is typed over a
// selection at a break replaces it.
void WindowTest::caretCrossesEveryDisplayBreakInOneKey() {
    constexpr int length = 10000;
    auto* memo = Control<QPlainTextEdit>("Memo1");
    QGuiApplication::clipboard()->setText(QString(length, QLatin1Char('a')));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(memo->document()->blockCount() >= 3);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(memo);
    QVERIFY(reader && reader->textInterface());
    QAccessibleTextInterface* text = reader->textInterface();
    QCOMPARE(text->characterCount(), length);
    const ActiveBridge bridge(memo);
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    // Each key moves the caret one character, on screen and as the screen reader is told.
    for (const auto& [key, from, step] :
         {std::tuple{Qt::Key_Right, 0, 1}, std::tuple{Qt::Key_Left, length, -1}}) {
        for (int offset = from + step; offset >= 0 && offset <= length; offset += step) {
            QTest::keyClick(memo, key);
            const std::optional<Told> moved = LastTold(QAccessible::TextSelectionChanged);
            if (text->cursorPosition() != offset || !moved || moved->caret != offset) {
                QFAIL(qPrintable(QStringLiteral("a key to %1 left the caret at %2, told %3")
                                     .arg(offset)
                                     .arg(text->cursorPosition())
                                     .arg(moved ? moved->caret : -1)));
            }
            told.clear();
        }
    }
    // Where the screen reader points, past the breaks, is the offset of the character there.
    for (const int offset : {10, 4096 + 10, 8192 + 10}) {
        QCOMPARE(text->offsetAtPoint(text->characterRect(offset).center()), offset);
    }
    // A word's move goes over the breaks of a long word.
    QTest::keyClick(memo, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(text->cursorPosition(), length);

    // At the second display line's start, Shift+Left selects the character before the break.
    const int secondLine = memo->document()->begin().next().position();
    QTextCursor cursor(memo->document());
    cursor.setPosition(secondLine);
    memo->setTextCursor(cursor);
    const int breakOffset = text->cursorPosition();
    QTest::keyClick(memo, Qt::Key_Left, Qt::ShiftModifier);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(breakOffset - 1, breakOffset));
    const std::optional<Told> selected = LastTold(QAccessible::TextSelectionChanged);
    QVERIFY(selected);
    // Told as Qt tells it, anchor first.
    QCOMPARE(std::make_pair(selected->selectionStart, selected->selectionEnd),
             std::make_pair(breakOffset, breakOffset - 1));
    told.clear();
    TypeInto(memo, QStringLiteral("b"));
    QString expected(length, QLatin1Char('a'));
    expected[breakOffset - 1] = QLatin1Char('b');
    QVERIFY(text->text(0, length + 1) == expected);
    // Told as the text's own change: one character for one, at its offset.
    std::optional<Told> change = LastTold(QAccessible::TextUpdated);
    if (!change) change = LastTold(QAccessible::TextInserted);
    QVERIFY(change);
    QCOMPARE(change->changeAt, breakOffset - 1);
    QCOMPARE(change->inserted, QStringLiteral("b"));

    // Delete at the end of a display line takes the character after the break.
    const QTextBlock last = memo->document()->lastBlock();
    cursor.setPosition(last.previous().position() + last.previous().length() - 1);
    memo->setTextCursor(cursor);
    const int lastBreak = text->cursorPosition();
    QTest::keyClick(memo, Qt::Key_Delete);
    expected.remove(lastBreak, 1);
    QVERIFY(text->text(0, length + 1) == expected);
    // Enter in the middle of the last display line ends the line there, for the save too.
    text->setCursorPosition(length - 100);
    QTest::keyClick(memo, Qt::Key_Return);
    expected.insert(length - 100, QLatin1Char('\n'));
    QVERIFY(text->text(0, length + 1) == expected);
    AddPupil("Ján", "Kováč", "12", "150");
    QVERIFY(FileBytes("ziaci.txt") ==
            expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toLatin1() +
                "\r\nJ\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n");
}

// A paste of megabytes goes in a step at a time behind the progress dialog; "Zrušiť" leaves
// the area as it was before it, byte for byte, and its undo history with it.
void WindowTest::longPasteGoesInInStepsAndIsCancelledWhole() {
    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    TypeInto(memo, QStringLiteral("Trieda 5.A"));
    const QString before = Area();
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    const QString pasted = QString(8 << 20, QLatin1Char('p'));
    QGuiApplication::clipboard()->setText(pasted);
    memo->moveCursor(QTextCursor::Start);
    ProgressSeen seen;
    QTimer poll;
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || seen.shown || dialog->value() <= 0) return;  // a step in
        seen = {true, dialog->windowTitle(), dialog->labelText(), {}, dialog->maximum(), false};
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    poll.start();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    poll.stop();
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Vkladám text..."));
    QVERIFY(Area() == before);
    Control<QPlainTextEdit>("Memo1")->undo();  // the typing, as the next undo
    QCOMPARE(Area(), QString());

    // Left alone, it goes in whole.
    TypeInto(memo, QStringLiteral("Trieda 5.A"));
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(memo);
    QCOMPARE(reader->textInterface()->characterCount(), 10 + pasted.size());
    QVERIFY(reader->textInterface()->text(10, 10 + int(pasted.size())) == pasted);

    // Once more where the caret was left, and stopped: the area of megabytes as it was.
    const QString whole = Area();
    seen = {};
    poll.start();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    poll.stop();
    QVERIFY(seen.shown);
    QVERIFY(Area() == whole);
}

// A paste that the memory free cannot take is refused before any of it goes in.
void WindowTest::pasteTooLargeForTheMemoryIsRefused() {
    auto* memo = Control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    TypeInto(memo, QStringLiteral("Trieda 5.A"));
    QGuiApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('p')));
    ziaci::SetMemoryAvailableForTests(std::uint64_t{1} << 20);
    const BoxSeen box = WithBox([&] { QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier); });
    ziaci::SetMemoryAvailableForTests(std::nullopt);
    QCOMPARE(box.text, QStringLiteral("The text to paste is too long for the memory free: about "
                                      "4 MB are needed, 2 MB are free."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(Area(), QStringLiteral("Trieda 5.A"));
}

// Another program's hold on the pupil file: a save's keeps the statistics out with "I/O
// error 32", a reader's keeps a save out; the file stays as it was.
void WindowTest::fileHeldByAnotherProgram() {
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    const QString area = Area();
    {
        const ziaci::test::FileHold save(QStringLiteral("ziaci.txt"), true);
        QVERIFY(save.Held());
        for (const char* button : {"Button2", "Button3", "Button4", "Button5"}) {
            QCOMPARE(Press(button).text, QStringLiteral("I/O error 32."));
        }
        QCOMPARE(Area(), area);
    }
    {
        const ziaci::test::FileHold reader(QStringLiteral("ziaci.txt"), false);
        QVERIFY(reader.Held());
        Fill("Eva", "Nová", "11", "140");
        QCOMPARE(Press("Button1").text, QStringLiteral("Cannot create file ziaci.txt."));
        QCOMPARE(FileBytes("ziaci.txt"), saved);
    }
    // The boxes keep the pupil; the area's unsaved lines go in with the next save, before it.
    Click("Button1");
    const QByteArray eva = Windows1250("Eva\r\nNová\r\n11\r\n140 cm\r\n\r\n");
    QCOMPARE(FileBytes("ziaci.txt"), saved + eva + eva);
    Click("Button2");
    QCOMPARE(Area().right(19), QStringLiteral("Počet žiakov... 3\n\n"));
}

// A cancelled save is a failed one: the previous file stays and closing asks first.
void WindowTest::cancelledSaveKeepsTheFileAndAsksBeforeClosing() {
    const auto gate = std::make_shared<Gate>();
    UseFiles(gate, true);
    usedGate_ = false;
    AddPupil("Ján", "Kováč", "12", "150");
    const QByteArray saved = FileBytes("ziaci.txt");
    usedGate_ = true;
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    Fill("Eva", "Nová", "11", "140");
    // The save stops at its next step once cancelled, as a long one does.
    const ProgressSeen seen = CancelInProgress(
        "Button1", [&] { QTimer::singleShot(0, [gate] { gate->Open(); }); },
        [](QProgressDialog* dialog) { return dialog->maximum() == 100; });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, ziaci::ProgramTitle());
    QCOMPARE(seen.text, QStringLiteral("Ukladám súbor žiakov..."));
    QCOMPARE(seen.button, QStringLiteral("Zrušiť"));
    QCOMPARE(seen.maximum, 100);
    QVERIFY(!seen.boxSeen);
    QCOMPARE(FileBytes("ziaci.txt"), saved);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"ziaci.txt"});
    QCOMPARE(Area(), QStringLiteral("Ján\nKováč\n12\n150 cm\n\nEva\nNová\n11\n140 cm\n\n"));
    QCOMPARE(Control<QLineEdit>("Edit1")->text(), QStringLiteral("Eva"));
    QVERIFY(form_->Register().LastAdditionUnsaved());
    const BoxSeen box = WithBox([&] { form_->close(); }, "Nie");
    QCOMPARE(box.buttons, (QStringList{"Áno", "Nie"}));
    QVERIFY(form_->isVisible());
}

void WindowTest::errorBoxCopiesItsMessage() {
    if (ziaci::test::UnderWine()) {
        QSKIP("Wine without a window manager gives the box no keyboard focus");
    }
    QGuiApplication::clipboard()->clear();
    Type("Edit3", "abc");
    // Ctrl+C goes where the keyboard focus is, as it would for a person.
    Press("Button1", "OK", [](QMessageBox* box) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && box->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    });
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("'abc' is not a valid integer value."));
}

void WindowTest::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found"
                            << "File not found.";
    QTest::newRow("space") << "Cannot create file "
                           << "Cannot create file ";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("hyphen sorts before") << "a-"
                                         << "a-";
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    QTest::newRow("apostrophe") << "'x'"
                                << "'x'";
    QTest::newRow("Slovak letter") << "Kováč"
                                   << "Kováč.";
    QTest::newRow("empty") << ""
                           << "";
}

void WindowTest::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ziaci::ShownMessage(message), shown);
}

void WindowTest::tabOrderAndLabelsForScreenReaders() {
    Control<QLineEdit>("Edit1")->setFocus();
    QStringList order;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"Edit2", "Edit3", "Edit4", "Edit5", "Button1", "Button2", "Memo1",
                                 "Button3", "Button4", "Button5"}));

    const std::pair<const char*, const char*> named[] = {{"Edit1", "Meno:"},
                                                         {"Edit2", "Priezvisko:"},
                                                         {"Edit3", "Vek:"},
                                                         {"Edit4", "Výška:"},
                                                         {"Edit5", "Meno súboru:"},
                                                         {"Button2", "Počet žiakov"},
                                                         {"Button3", "Priemerný vek a výška"},
                                                         {"Memo1", "Výsledky"}};
    for (const auto& [control, name] : named) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(form_->findChild<QWidget*>(control));
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

void WindowTest::newestLineStaysInView() {
    AddPupil("Ján", "Kováč", "12", "150");
    for (int i = 0; i < 40; ++i) Click("Button2");
    auto* memo = Control<QPlainTextEdit>("Memo1");
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::PreviousBlock);
    QVERIFY(memo->viewport()->rect().contains(memo->cursorRect(end)));
}

// The launchers start the program with "--documents": a teacher finds the class list in her
// documents folder, and a folder that cannot be used is told, never silently replaced.
void WindowTest::launcherKeepsThePupilFileInTheDocumentsFolder_data() {
    QTest::addColumn<bool>("launcher");      // started with "--documents"
    QTest::addColumn<QString>("documents");  // under the test's folder; "-": none known
    // The box shown at start: %1 the folder, %2 the home folder, (…) the system's reason.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("worksIn");  // "documents", "home" or "started"
    QTest::newRow("missing, made") << true << "Dokumenty žiakov/6.B"
                                   << ""
                                   << "documents";
    QTest::newRow("existing") << true << "Dokumenty žiakov"
                              << ""
                              << "documents";
    QTest::newRow("a file in its place")
        << true << "súbor/Dokumenty"
        << "The documents folder %1 cannot be used (…); the pupil file is kept "
           "in the home folder %2 instead."
        << "home";
    QTest::newRow("a folder that cannot be written")  // a share made read-only
        << true << "Dokumenty žiakov"
        << "The documents folder %1 cannot be used (…); the pupil file is kept "
           "in the home folder %2 instead."
        << "home";
    QTest::newRow("a drive that is missing")  // Windows only: a school's server is down
        << true << "X:/Dokumenty"
        << "The documents folder %1 cannot be used (X:\\ cannot be reached); the pupil file is "
           "kept in the home folder %2 instead."
        << "home";
    QTest::newRow("none known") << true << "-"
                                << "The documents folder cannot be found (…); the pupil file "
                                   "is kept in the home folder %2 instead."
                                << "home";
    QTest::newRow("started otherwise") << false << "Dokumenty žiakov/6.B"
                                       << ""
                                       << "started";
}

void WindowTest::launcherKeepsThePupilFileInTheDocumentsFolder() {
    QFETCH(bool, launcher);
    QFETCH(QString, documents);
    QFETCH(QString, message);
    QFETCH(QString, worksIn);
    if (documents.startsWith(QLatin1String("X:")) &&
        QSysInfo::kernelType() != QLatin1String("winnt")) {
        QSKIP("only Windows names folders by drive letters");
    }
    const QString started = QDir::currentPath();
    QVERIFY(QDir().mkpath(QStringLiteral("Dokumenty žiakov")));
    QFile file(QStringLiteral("súbor"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (documents != "-" && QDir::isRelativePath(documents)) documents = dir_->filePath(documents);
    std::optional<ziaci::test::UnwritableFolder> unwritable;
    if (QByteArray(QTest::currentDataTag()) == "a folder that cannot be written") {
        unwritable.emplace(documents);
        if (!unwritable->Made()) QSKIP("no folder here refuses this user a new file");
    }

    form_.reset();
    const QStringList arguments =
        launcher ? QStringList{"ziaci", "--documents"} : QStringList{"ziaci"};
    const BoxSeen box = WithBox([&] {
        form_ = ziaci::OpenMainWindow(arguments, documents == "-" ? QString() : documents);
    });
    QVERIFY(form_ && form_->isVisible());
    const QString home = QDir::homePath();
    if (message.isEmpty()) {
        QVERIFY2(!box.shown, qPrintable(box.text));
    } else {
        QVERIFY(box.shown);
        // The reason is the system's own words, in its own language, where "(…)" stands.
        const QStringList shown = message.replace("%1", QDir::toNativeSeparators(documents))
                                      .replace("%2", QDir::toNativeSeparators(home))
                                      .split(QStringLiteral("(…)"));
        if (shown.size() == 1) {
            QCOMPARE(box.text, shown.front());
        } else {
            QVERIFY2(
                box.text.startsWith(shown.front() + '(') && box.text.endsWith(')' + shown.back()),
                qPrintable(box.text));
        }
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
    const QString expected = worksIn == "documents" ? documents
                             : worksIn == "home"    ? home
                                                    : started;
    QCOMPARE(QDir::current().canonicalPath(), QDir(expected).canonicalPath());
    if (worksIn == "started") {
        QVERIFY(!QFileInfo::exists(documents));  // nothing made where it was not asked
        return;
    }
    if (worksIn != "documents") return;  // a pupil saved now would land in the user's own home

    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    AddPupil("Ján", "Kováč", "12", "150");
    QCOMPARE(FileBytes(QDir(documents).filePath("ziaci.txt")),
             Windows1250("Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n"));
}

// A class list typed in an editor and saved as UTF-8, as Notepad and Linux editors save it, with
// or without the byte-order mark; the program itself still writes Windows-1250.
void WindowTest::editorsUtf8ListShowsItsNames_data() {
    QTest::addColumn<int>("skip");  // bytes of the fixture left out: 3 drops the mark
    QTest::newRow("byte-order mark") << 0;
    QTest::newRow("no mark") << 3;
}

void WindowTest::editorsUtf8ListShowsItsNames() {
    QFETCH(int, skip);
    const QByteArray list = FileBytes(ZIACI_TEST_DATA "/utf8_with_mark.txt").mid(skip);
    QFile file(QStringLiteral("ziaci.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(list), list.size());
    file.close();

    Fill("Peter", "Malý", "11", "145");
    const BoxSeen question = Press("Button1", "Nie");
    QVERIFY(question.text.endsWith("Nahradiť ho?"));
    QCOMPARE(FileBytes("ziaci.txt"), list);
    Click("Button4");
    QCOMPARE(Area(), QStringLiteral("Maximálna výška: Ľubomír Šťastný 150 cm\n\n"));
    Click("Button5");
    QVERIFY(Area().endsWith(QStringLiteral("Minimálna výška: Zuzana Hájková 141 cm\n\n")));

    // Saving over it, after "Áno", writes the program's own code page.
    Fill("Peter", "Malý", "11", "145");
    Press("Button1", "Áno");
    QVERIFY(FileBytes("ziaci.txt")
                .startsWith("Maxim\xE1lna v\xFD\x9Aka: \xBCubom\xEDr \x8A\x9D"
                            "astn\xFD 150 cm\r\n\r\n"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
