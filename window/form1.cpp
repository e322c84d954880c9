#include "form1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "error_box.h"
#include "errors.h"
#include "results_accessible.h"
#include "results_box.h"
#include "results_document.h"
#include "system/memory.h"

namespace {

// "MS Sans Serif" is rarely installed outside Windows; a font of about its width with the
// Slovak letters takes its place at the same pixel size.
QFont UiFont(int pixelSize) {
    // The static's initialiser runs on the first call only, so the substitutes are registered
    // once, before the first font is made, however many fonts follow.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}

// Pixels relative to the parent, filled by position from brace lists: {536, 16, 137, 21} is a box
// 137 wide and 21 high.
struct Place {
    int left, top, width, height;
};

// The parent owns the new widget, so callers may keep plain pointers. A fontPixels of 0 sets no
// font and leaves the widget with the one it inherits from the window. The text setter is chosen
// at compile time because QPlainTextEdit has no setText.
template <typename Widget>
Widget* Make(QWidget* parent, const char* name, Place place, const QString& text, int fontPixels) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place.left, place.top, place.width, place.height);
    if (fontPixels > 0) widget->setFont(UiFont(fontPixels));
    if constexpr (std::is_base_of_v<QPlainTextEdit, Widget>) {
        widget->setPlainText(text);
    } else {
        widget->setText(text);
    }
    return widget;
}

// A caption wider than its button in the stand-in font is drawn a little smaller, never cut.
QPushButton* MakeButton(QWidget* parent, const char* name, Place place, const QString& text,
                        int fontPixels) {
    auto* button = Make<QPushButton>(parent, name, place, text, fontPixels);
    constexpr int margin = 8;
    // Goes down one pixel at a time until the caption fits or the font is at 8 pixels. On a button
    // 121 wide the caption may take 113, so one of 118 at size 12 is measured again at 11.
    for (int pixels = fontPixels;
         pixels > 8 && button->fontMetrics().horizontalAdvance(text) > place.width - margin;) {
        button->setFont(UiFont(--pixels));
    }
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, Place place, const QString& text,
                  int fontPixels, QWidget* buddy) {
    auto* label = Make<QLabel>(parent, name, place, text, fontPixels);
    // The buddy ties a caption to the field it names; the unit "cm" names none and passes nullptr.
    label->setBuddy(buddy);
    // Captions grow to their text in the stand-in font, from the same top-left corner.
    label->resize(std::max(place.width, label->sizeHint().width()), place.height);
    return label;
}

constexpr int WindowFontPixels = 11;

}  // namespace

TForm1::TForm1(QWidget* parent, ziaci::FileOpener opener, ziaci::SaveTargetOpener saveOpener)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Individuálna úloha"));
    setFont(UiFont(WindowFontPixels));
    // The outer size of 696 by 480 leaves this client area inside a usual frame.
    move(189, 106);
    resize(680, 441);

    Edit1 = Make<QLineEdit>(this, "Edit1", {536, 16, 137, 21}, QString(), 0);
    Edit2 = Make<QLineEdit>(this, "Edit2", {536, 48, 137, 21}, QString(), 0);
    Edit3 = Make<QLineEdit>(this, "Edit3", {536, 80, 137, 21}, QString(), 0);
    Edit4 = Make<QLineEdit>(this, "Edit4", {536, 112, 113, 21}, QString(), 0);
    Edit5 = Make<QLineEdit>(this, "Edit5", {536, 152, 137, 21}, QStringLiteral("ziaci.txt"), 0);
    Label1 = MakeLabel(this, "Label1", {480, 24, 37, 16}, QStringLiteral("Meno:"), 13, Edit1);
    Label2 = MakeLabel(this, "Label2", {456, 56, 65, 16}, QStringLiteral("Priezvisko:"), 13, Edit2);
    Label3 = MakeLabel(this, "Label3", {488, 88, 27, 16}, QStringLiteral("Vek:"), 13, Edit3);
    Label4 = MakeLabel(this, "Label4", {480, 120, 41, 16}, QStringLiteral("Výška:"), 13, Edit4);
    Label5 =
        MakeLabel(this, "Label5", {440, 160, 81, 16}, QStringLiteral("Meno súboru:"), 13, Edit5);
    Label6 = MakeLabel(this, "Label6", {656, 120, 14, 13}, QStringLiteral("cm"), 12, nullptr);
    Label6->setAccessibleDescription(QStringLiteral("Výška v centimetroch"));

    Button1 = MakeButton(this, "Button1", {552, 192, 121, 41}, QStringLiteral("Pridaj"), 19);
    Button2 = MakeButton(this, "Button2", {552, 256, 121, 33}, QStringLiteral("Počet žiakov"), 12);
    InstallResultsAccessible();  // before the box, which the screen reader may ask at once
    results_ = new ResultsDocument(this);
    Memo1 = new ResultsBox(*results_, this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 8, 385, 425);
    Memo1->SetRunPaste([this](const std::function<void()>& paste, qsizetype characters) {
        Paste(paste, characters);
    });
    Button3 = MakeButton(this, "Button3", {552, 304, 121, 33},
                         QStringLiteral("Priemerný vek a výška"), 12);
    Button4 = MakeButton(this, "Button4", {552, 352, 121, 33}, QStringLiteral("Max výška"), 12);
    Button5 = MakeButton(this, "Button5", {552, 400, 121, 33}, QStringLiteral("Min výška"), 12);

    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5}) {
        box->setMaxLength(std::numeric_limits<int>::max());  // Qt's default stops at 32767
    }
    Memo1->setAccessibleName(QStringLiteral("Výsledky"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);

    QWidget* tabOrder[] = {Edit1,   Edit2, Edit3,   Edit4,   Edit5,  Button1,
                           Button2, Memo1, Button3, Button4, Button5};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    Edit1->setFocus();

    register_ =
        std::make_unique<ziaci::PupilRegister>(*results_, std::move(opener), QString(),
                                               ziaci::SystemClock(), std::move(saveOpener), files_);

    const auto hook = [this](QPushButton* button, void (TForm1::*handler)(), const char* work) {
        connect(button, &QPushButton::clicked, this,
                [this, handler, work = QString::fromUtf8(work)] {
                    Run([this, handler] { (this->*handler)(); }, work);
                });
    };
    hook(Button1, &TForm1::Button1Click, "Ukladám súbor žiakov...");
    hook(Button2, &TForm1::Button2Click, "Čítam súbor žiakov...");
    hook(Button3, &TForm1::Button3Click, "Čítam súbor žiakov...");
    hook(Button4, &TForm1::Button4Click, "Čítam súbor žiakov...");
    hook(Button5, &TForm1::Button5Click, "Čítam súbor žiakov...");
}

TForm1::~TForm1() {
    delete Memo1;  // before the document it shows, which its children would let go first
}

// The file name is read once, so the question and the save speak of the same file. The callback
// uses running_, which Run has set before it calls this handler. When AddPupil returns false or
// throws, the fields keep what was typed and the user can try again; after success they are
// emptied, except the file name, so the next pupil goes to the same file.
void TForm1::Button1Click() {
    const QString fileName = Edit5->text();
    const auto mayReplace = [this, &fileName] {
        const bool yes = ziaci::ConfirmReplace(this, fileName);
        running_->Restart();  // the time the question was up is no file work
        return yes;
    };
    if (!register_->AddPupil({Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text()}, fileName,
                             mayReplace)) {
        return;
    }
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}

// These four catch nothing themselves: whatever the register throws goes up to Run.
void TForm1::Button2Click() { register_->CountPupils(); }
void TForm1::Button3Click() { register_->AverageAgeAndHeight(); }
void TForm1::Button4Click() { register_->FindTallest(); }
void TForm1::Button5Click() { register_->FindShortest(); }

void TForm1::Paste(const std::function<void()>& paste, qsizetype characters) {
    Run(
        [&] {
            // Asked first: a paste of hundreds of megabytes that the memory free cannot take
            // would get the program ended by the system, with the unsaved lines in the area.
            const std::uint64_t needed =
                results_->BytesToAppend(static_cast<std::uint64_t>(characters));
            if (const std::optional<std::string> short_ = ziaci::MemoryShortOf(needed)) {
                throw ziaci::EPasteTooLarge("The text to paste is too long for the memory free: " +
                                            *short_);
            }
            paste();
        },
        QStringLiteral("Vkladám text..."));
}

void TForm1::Run(const std::function<void()>& work, const QString& text) {
    if (running_) return;  // the progress dialog serves events; none may start a second one
    std::optional<QString> failure;
    {
        ziaci::FileWorkDialog progress(this, text, progressDelay_, progressClock_);
        running_ = &progress;
        files_.ShowIn(&progress);
        try {
            ziaci::WatchProgress watch(progress);
            work();
        } catch (const ziaci::ECancelled&) {
            // The user stopped it: nothing to tell.
        } catch (const ziaci::Error& error) {
            failure = QString::fromUtf8(error.what());
        } catch (const std::bad_alloc&) {
            failure = QStringLiteral("Out of memory");
        }
        files_.ShowIn(nullptr);
        running_ = nullptr;
        closeAnyway_ = progress.CloseAsked();
    }
    // The user chose to close rather than wait for a save its file system holds, and said so.
    if (closeAnyway_) {
        close();
        return;
    }
    // The progress dialog of the ended work is gone before the box tells why it failed.
    if (failure) ziaci::ShowErrorBox(this, *failure);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The work must be cancelled first, in its dialog.
        running_->Raise();
        event->ignore();
        return;
    }
    if (register_->LastAdditionUnsaved() && !closeAnyway_ && !ziaci::ConfirmCloseUnsaved(this)) {
        event->ignore();
        return;
    }
    event->accept();
}
