#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "off_the_window.h"
#include "progress_dialog.h"
#include "pupil_register.h"

class QLabel;
class QLineEdit;
class QPushButton;
class ResultsBox;
class ResultsDocument;

// The program's one window: the pupil's details, the file name, the results area and the five
// buttons of the register's operations.
class TForm1 final : public QWidget {
    Q_OBJECT

public:
    // The statistics open the pupil file by `opener`, and each addition its save by
    // `saveOpener`; tests give files that stop answering.
    explicit TForm1(QWidget* parent = nullptr, ziaci::FileOpener opener = ziaci::OpenPupilFile,
                    ziaci::SaveTargetOpener saveOpener = ziaci::OpenSaveTarget);
    ~TForm1() override;

    const ziaci::PupilRegister& Register() const { return *register_; }
    // The results area's text, as the register appends to it and saves it.
    ResultsDocument& Results() const { return *results_; }
    // How long file work runs before its progress dialog shows, on the clock `now`.
    void SetProgressDelay(std::chrono::milliseconds delay,
                          ziaci::FileWorkDialog::TimeNow now = ziaci::FileWorkDialog::Clock::now) {
        progressDelay_ = delay;
        progressClock_ = std::move(now);
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    // Runs `work`, a handler or a paste, one at a time, with a progress dialog for its long work
    // saying `text`; its error, if any, is shown here and nowhere else.
    void Run(const std::function<void()>& work, const QString& text);
    // A paste of `characters` into the results area, once the memory free is known to take it.
    void Paste(const std::function<void()>& paste, qsizetype characters);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QLineEdit* Edit5;
    QPushButton* Button2;
    ResultsBox* Memo1;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

    std::chrono::milliseconds progressDelay_{500};
    ziaci::FileWorkDialog::TimeNow progressClock_ = ziaci::FileWorkDialog::Clock::now;
    ziaci::FileWorkDialog* running_ = nullptr;  // the running handler's, while one runs
    bool closeAnyway_ = false;                  // the unsaved lines given up while a held save ends
    ziaci::OffTheWindow files_;
    ResultsDocument* results_ = nullptr;  // the results area's text, which Memo1 shows
    std::unique_ptr<ziaci::PupilRegister> register_;
};
