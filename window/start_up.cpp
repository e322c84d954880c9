#include "start_up.h"

#include <QDir>
#include <QString>
#include <QTemporaryFile>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "error_box.h"
#include "errors.h"
#include "off_the_window.h"
#include "progress_dialog.h"

namespace ziaci {
namespace {

// The documents folder could not be used; the message says where the program works instead.
class EDocumentsFolder : public Error {
public:
    using Error::Error;
};

QString Shown(const QString& folder) { return QDir::toNativeSeparators(folder); }

// Makes `folder` if it is missing and tells whether a save may make files there; the system's
// reason when not. Off the window's thread: the folder may be on a share that does not answer.
std::optional<std::string> Probe(const QString& folder) {
    const std::filesystem::path path(folder.toStdU16String());
    std::error_code error;
    // A drive or share that is not there is said so: making the folders on it gives "File name
    // too long" on Windows (libstdc++ climbs from the missing root forever, then gives up).
    const std::filesystem::path root = path.root_path();
    if (!root.empty() && !std::filesystem::exists(root, error)) {
        return QStringLiteral("%1 cannot be reached")
            .arg(Shown(QString::fromStdU16String(root.u16string())))
            .toStdString();
    }
    std::filesystem::create_directories(path, error);
    if (!error && !std::filesystem::is_directory(path, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) return error.message();
    // A folder that can be entered may still refuse new files (a share made read-only): every
    // save makes one there. The probe is named as a save's own temporary file, which the next
    // save there removes should this one be left behind.
    QTemporaryFile probe(QStringLiteral("%1/.ziaci-XXXXXX").arg(folder));
    if (!probe.open()) return probe.errorString().toStdString();
    return std::nullopt;
}

// Moves into `folder`, once Probe has found it usable, with a progress dialog over `window`
// should that take long; the reason when it cannot, "it does not answer" when the user gave up.
std::optional<std::string> Enter(const QString& folder, QWidget* window) {
    FileWorkDialog dialog(window, QStringLiteral("Otváram priečinok dokumentov..."),
                          std::chrono::milliseconds(500));
    OffTheWindow files;
    files.ShowIn(&dialog);
    const auto reason = std::make_shared<std::optional<std::string>>();
    try {
        files.Run([folder, reason] { *reason = Probe(folder); }, FileWork::Held::Left);
    } catch (const ECancelled&) {
        return std::string("it does not answer");
    }
    if (*reason) return *reason;
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(folder.toStdU16String()), error);
    if (error) return error.message();
    return std::nullopt;
}

void EnterDocumentsFolder(const QString& documents, QWidget* window) {
    std::optional<std::string> reason = documents.isEmpty()
                                            ? std::optional<std::string>("the system names none")
                                            : Enter(documents, window);
    if (!reason) return;
    const QString what =
        documents.isEmpty()
            ? QStringLiteral("The documents folder cannot be found")
            : QStringLiteral("The documents folder %1 cannot be used").arg(Shown(documents));
    // The home folder is the user's own on both systems; the program's folder, where a
    // launcher may have started it, is not a place for class lists.
    const QString home = QDir::homePath();
    const std::optional<std::string> homeReason = Enter(home, window);
    if (!homeReason) {
        throw EDocumentsFolder(QStringLiteral("%1 (%2); the pupil file is kept in the home "
                                              "folder %3 instead")
                                   .arg(what, QString::fromStdString(*reason), Shown(home))
                                   .toStdString());
    }
    throw EDocumentsFolder(QStringLiteral("%1 (%2), nor the home folder %3 (%4); type the pupil "
                                          "file's name with a folder you may write to")
                               .arg(what, QString::fromStdString(*reason), Shown(home),
                                    QString::fromStdString(*homeReason))
                               .toStdString());
}

}  // namespace

std::unique_ptr<TForm1> OpenMainWindow(const QStringList& arguments, const QString& documents) {
    auto window = std::make_unique<TForm1>();
    window->show();
    if (arguments.contains(QStringLiteral("--documents"))) {
        try {
            EnterDocumentsFolder(documents, window.get());
        } catch (const Error& error) {
            ShowErrorBox(window.get(), QString::fromUtf8(error.what()));
        }
    }
    return window;
}

}  // namespace ziaci
