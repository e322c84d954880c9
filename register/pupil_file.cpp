#include "pupil_file.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <vector>

#include "errors.h"
#include "save_target.h"

#include "temporary_name.h"
#include "windows1250.h"

namespace ziaci {

std::optional<QByteArray> EncodeForPupilFile(QStringView text) {
    if (text.contains(QChar(EndOfFileMark))) return std::nullopt;
    return EncodeWindows1250(text);
}

namespace {

constexpr std::size_t TemporaryTagLength = 6;

constexpr auto Digest = QCryptographicHash::Blake2b_256;

// A file system keeps whole seconds (FAT keeps even ones), or finer times taken from a clock
// that moves in ticks: the kernel's, or Windows' of about 16 ms.
constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t CoarseTick = 2 * Second;
constexpr std::int64_t FineTick = 50'000'000;
// Further off than this, the file system's clock is not this machine's (a share's server).
constexpr std::int64_t ClockSkew = 10 * Second;

// The save of `name`, or the EFCreateError that names it where no save may go.
std::unique_ptr<SaveTarget> TargetOf(const QString& name) {
    const EFCreateError refused("Cannot create file " + name.toStdString());
    if (name.isEmpty()) throw refused;
    return OpenSaveTarget(name, refused);
}

}  // namespace

void CheckSaveTarget(const QString& name) { TargetOf(name); }

FileIdentity WritePupilFile(const QString& name, std::string_view bytes) {
    const std::unique_ptr<SaveTarget> target = TargetOf(name);
    // The existing file is held first, so that a read-only file is refused as creating it
    // anew would be, and a save or read of another copy of the program is never written over.
    target->HoldExisting();
    target->RemoveStaleTemporaries();
    // The new contents replace the old file only once every byte is on the disk, so that a
    // failed save leaves the file as it was; the file is never rewritten where it stands, so
    // a folder that takes no new file refuses the save.
    target->CreateTemporary();
    if (!target->WriteDurably(bytes)) throw EWriteError("Stream write error");
    target->Replace();
    return target->Identity();
}

std::int64_t ClockTickOf(std::int64_t modified, std::int64_t changed) {
    return modified % Second == 0 && changed % Second == 0 ? CoarseTick : FineTick;
}

SavedFile SavedFileOf(const FileIdentity& identity, std::string_view bytes, std::int64_t now) {
    const std::int64_t age = now - std::max(identity.modified, identity.changed);
    // A change made later than one tick after the save's own times shows in them; one made
    // within it may not, so then the contents must tell.
    if (age >= ClockTickOf(identity.modified, identity.changed) && age <= ClockSkew) {
        return {identity, {}};
    }
    return {identity,
            QCryptographicHash::hash(
                QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), Digest)};
}

bool StillSavedAt(const QString& name, const SavedFile& saved) {
    if (FilledFileAt(name) != saved.identity) return false;
    if (!saved.digest) return true;
    QCryptographicHash digest(Digest);
    try {
        // Read at offsets, which tell no progress: this is the start of a save, whose own
        // writing the progress dialog shows.
        const std::unique_ptr<ByteSource> file = OpenPupilFile(name);
        std::vector<char> buffer(std::size_t{1} << 20);
        std::uint64_t at = 0;
        while (const std::size_t n = file->ReadAt(at, buffer.data(), buffer.size())) {
            digest.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(n)));
            at += n;
        }
    } catch (const EInOutError&) {
        return false;  // what cannot be read cannot be shown to be the same
    }
    return digest.result() == *saved.digest;
}

std::string NewTemporaryName() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::string name(TemporaryPrefix);
    for (std::size_t i = 0; i < TemporaryTagLength; ++i) {
        name.push_back(letters[random() % (sizeof letters - 1)]);
    }
    return name;
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() != TemporaryPrefix.size() + TemporaryTagLength ||
        name.substr(0, TemporaryPrefix.size()) != TemporaryPrefix) {
        return false;
    }
    for (const char c : name.substr(TemporaryPrefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace ziaci
