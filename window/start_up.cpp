#include "start_up.h"

#include <QDir>
#include <QTemporaryFile>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "error_box.h"
#include "errors.h"

namespace ziaci {
namespace {

// The documents folder could not be used; the message says where the program works instead.
class EDocumentsFolder : public Error {
public:
    using Error::Error;
};

QString Shown(const QString& folder) { return QDir::toNativeSeparators(folder); }

// Makes `folder` if it is missing and moves there; the system's reason when it cannot.
std::optional<std::string> Enter(const QString& folder) {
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
    if (!error) std::filesystem::current_path(path, error);
    if (error) return error.message();
    // A folder that can be entered may still refuse new files (a share made read-only): every
    // save makes one there. The probe is named as a save's own temporary file, which the next
    // save there removes should this one be left behind.
    QTemporaryFile probe(QStringLiteral("%1/.ziaci-XXXXXX").arg(folder));
    if (!probe.open()) return probe.errorString().toStdString();
    return std::nullopt;
}

void EnterDocumentsFolder(const QString& documents) {
    std::optional<std::string> reason = documents.isEmpty()
                                            ? std::optional<std::string>("the system names none")
                                            : Enter(documents);
    if (!reason) return;
    const QString what =
        documents.isEmpty()
            ? QStringLiteral("The documents folder cannot be found")
            : QStringLiteral("The documents folder %1 cannot be used").arg(Shown(documents));
    // The home folder is the user's own on both systems; the program's folder, where a
    // launcher may have started it, is not a place for class lists.
    const QString home = QDir::homePath();
    const std::optional<std::string> homeReason = Enter(home);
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
    std::optional<QString> problem;
    if (arguments.contains(QStringLiteral("--documents"))) {
        try {
            EnterDocumentsFolder(documents);
        } catch (const Error& error) {
            problem = QString::fromUtf8(error.what());
        }
    }
    auto window = std::make_unique<TForm1>();
    window->show();
    if (problem) ShowErrorBox(window.get(), *problem);
    return window;
}

}  // namespace ziaci
