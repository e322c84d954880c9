#include "reading/found_pupil.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "errors.h"
#include "progress.h"
#include "reading/pupil_file_reader.h"
#include "reading/record_scan.h"
#include "system/memory.h"
#include "text/name_text.h"

namespace ziaci {
namespace {

// The longest name a search reports: the window counts the area's characters in an int (a file
// without line ends is one first name).
constexpr std::size_t MaxNameLength = std::size_t{1} << 30;

[[noreturn]] void RefuseNameOverMaxLength() {
    throw EResultTooLarge("The pupil found has a name of more than " +
                          std::to_string(MaxNameLength) + " bytes, too long to be shown");
}

// The characters of a part of a long name's text: see FoundPupil.
constexpr std::uint64_t NamePartLength = std::uint64_t{32} << 20;

// Refuses, before anything of the names is read again or decoded, a pupil whose names would
// take more memory than the process may take, rather than be ended by the system with the
// user's unsaved lines. The most is held at one of two moments: while the names are decoded,
// their bytes read again and their text (two bytes a character); while the text goes into the
// area, the area's own copy of it (`areaPerMebibyte` for each 2^20 characters) and the part not
// yet taken. A sixteenth more for what the allocator keeps besides.
void CheckRoomForNames(const ExactRecord& best, std::uint64_t areaPerMebibyte) {
    const std::uint64_t length = best.firstName.place.textLength + best.surname.place.textLength;
    if (length > MaxNameLength) {
        RefuseNameOverMaxLength();
    }
    // Names the search held are a line's worth: nothing to ask.
    if (best.firstName.held && best.surname.held) return;
    const std::uint64_t decoding = length + 2 * length;
    const std::uint64_t appending =
        (length * areaPerMebibyte >> 20) + 2 * std::min(length, NamePartLength);
    const std::uint64_t needed = std::max(decoding, appending) + length / 16;
    if (const std::optional<std::string> short_ = MemoryShortOf(needed)) {
        throw EResultTooLarge("The pupil found has a name of " + Megabytes(length) +
                              " MB, too long to be shown with the memory free: " + *short_);
    }
}

// The name's bytes as the file holds them, read again from the open file if not held.
void LoadName(ByteSource& file, RecordName& name) {
    if (!name.held && !ReadLineAgain(file, name.place, MaxNameLength, name.text)) {
        RefuseNameOverMaxLength();
    }
}

// Adds the name's text to `line`, in parts of NamePartLength characters at most, and lets its
// bytes go: a long name is never held as bytes, its text and the area's copy at once. It is
// decoded a mebibyte at a time, each told as progress, so that the window is served while a
// name of megabytes is decoded.
void AppendName(std::vector<QString>& line, RecordName& name) {
    constexpr std::size_t step = std::size_t{1} << 20;
    constexpr auto partLength = static_cast<qsizetype>(NamePartLength);
    const std::string_view bytes = name.text;
    NameDecoder decoder(bytes,
                        [&bytes](std::size_t checked) { ReportProgress(checked, bytes.size()); });
    QString part;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (part.size() >= partLength) line.push_back(std::exchange(part, QString()));
        // A character a byte at most.
        if (part.isEmpty()) {
            part.reserve(std::min(partLength, static_cast<qsizetype>(bytes.size() - at)));
        }
        decoder.AppendTo(part, bytes.substr(at, step));
        ReportProgress(std::min(at + step, bytes.size()), bytes.size());
    }
    if (!part.isEmpty()) line.push_back(std::move(part));
    name.text = std::string();
}

// True when the file's first bytes are the UTF-8 byte-order mark.
bool StartsWithMark(ByteSource& file) {
    char start[Utf8ByteOrderMark.size()];
    return ReadAllAt(file, 0, start, sizeof start) == sizeof start &&
           std::string_view(start, sizeof start) == Utf8ByteOrderMark;
}

}  // namespace

std::optional<FoundPupil> FindPupil(ByteSource& file, const HeightSearch& search,
                                    std::uint64_t areaPerMebibyte) {
    Tally tally = ScanRecords(file, &search);
    if (!tally.Found()) return std::nullopt;
    ExactRecord& best = tally.Best();
    // The whole line is made before any of it is appended: a name that cannot be held fails
    // the search with nothing added.
    CheckRoomForNames(best, areaPerMebibyte);
    LoadName(file, best.firstName);
    LoadName(file, best.surname);
    // A byte-order mark at the file's very start is an editor's, no part of the name; the
    // first line's text may also begin with one after a CR, which is no part of the text.
    if (best.firstName.place.offset == 0 && best.firstName.text.starts_with(Utf8ByteOrderMark) &&
        StartsWithMark(file)) {
        best.firstName.text.erase(0, Utf8ByteOrderMark.size());
    }
    FoundPupil pupil;
    AppendName(pupil.firstName, best.firstName);
    AppendName(pupil.surname, best.surname);
    pupil.height = best.height;
    return pupil;
}

}  // namespace ziaci
