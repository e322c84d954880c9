#include "progress_dialog.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>

#include "error_box.h"
#include "errors.h"

namespace ziaci {
namespace {

// Often enough for the dialog to answer at once, seldom enough to cost the work nothing.
constexpr std::chrono::milliseconds EventsEvery{20};

}  // namespace

// now_ is declared before showAt_, so the clock is ready when the deadline is computed from it.
FileWorkDialog::FileWorkDialog(QWidget* parent, QString text, std::chrono::milliseconds delay,
                               TimeNow now)
    : parent_(parent),
      text_(std::move(text)),
      delay_(delay),
      now_(std::move(now)),
      showAt_(now_() + delay) {}

void FileWorkDialog::Restart() {
    if (!dialog_) showAt_ = now_() + delay_;
}

// If the parent has already destroyed the dialog, the QPointer is null and this does nothing.
FileWorkDialog::~FileWorkDialog() { delete dialog_; }

void FileWorkDialog::Advanced(std::uint64_t done, std::uint64_t total) {
    Show(done, total);
    if (cancelled_) throw ECancelled();
}

void FileWorkDialog::Show(std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = now_();
    if (!dialog_) {
        if (now < showAt_) {
            // The window keeps drawing meanwhile; what the user does waits until the work ends
            // or its dialog shows.
            if (now >= nextEvents_) {
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                nextEvents_ = now + EventsEvery;
            }
            return;
        }
        dialog_ = new QProgressDialog(text_, QStringLiteral("Zrušiť"), 0, total ? 100 : 0, parent_);
        dialog_->setWindowTitle(ProgramTitle());
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        dialog_->setAccessibleName(text_);
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] {
            if (!ending_) {
                cancelled_ = true;
            } else if (ConfirmCloseUnsaved(dialog_)) {
                closeAsked_ = true;
            }
        });
        dialog_->show();
        nextEvents_ = now;
    }
    // Closed while the work ends, it comes back: the window waits for the work.
    if (ending_ && !dialog_->isVisible()) dialog_->show();
    if (total > 0) {
        const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
        if (percent != shownPercent_) {
            if (dialog_->maximum() == 0) dialog_->setMaximum(100);
            dialog_->setValue(percent);
            shownPercent_ = percent;
        }
    }
    if (now >= nextEvents_) {
        QApplication::processEvents();
        nextEvents_ = now + EventsEvery;
    }
}

void FileWorkDialog::StillEnding() {
    ending_ = true;
    if (!dialog_) return;
    dialog_->setLabelText(text_ + QStringLiteral("\nUkladanie sa zastaví, len čo úložisko súboru "
                                                 "odpovie. Pridané údaje zostávajú v okne."));
    // A share that never comes back would hold the window for ever: the user may close it,
    // losing what the save would have kept, as after any failed save.
    dialog_->setCancelButtonText(QStringLiteral("Zavrieť program"));
}

void FileWorkDialog::Raise() {
    if (!dialog_) return;
    dialog_->raise();
    dialog_->activateWindow();
}

}  // namespace ziaci
