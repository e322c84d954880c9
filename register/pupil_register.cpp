#include "pupil_register.h"

#include <cstdint>
#include <string>
#include <utility>

#include "errors.h"
#include "file/save.h"
#include "reading/one_version.h"
#include "reading/parallel_scan.h"
#include "reading/pupil_file_reader.h"
#include "reading/record_scan.h"
#include "system/cores.h"
#include "system/memory.h"
#include "text/integer_text.h"
#include "text/name_text.h"
#include "text/pupil_text.h"

namespace ziaci {
namespace {

bool IsIntegerText(const QString& text) {
    // Every integer text is ASCII; any other character already refuses it.
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 127) return false;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    return ParseIntegerText(ascii).has_value();
}

void CheckInteger(const QString& text) {
    if (!IsIntegerText(text)) {
        throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
    }
}

// A name is one line of the pupil file, in its code page.
void CheckStorable(const QString& text) {
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        !EncodeForPupilFile(text)) {
        throw EConvertError("'" + text.toStdString() + "' cannot be stored in the pupil file");
    }
}

// The longest name a search reports: the window counts the area's characters in an int (a file
// without line ends is one first name).
constexpr std::size_t MaxNameLength = std::size_t{1} << 30;

// The characters of a part of a long name's text: each its own mapping of the system's memory,
// which the area gives back whole as it takes each (freed, smaller blocks stay with the
// allocator).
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
        throw EResultTooLarge("The pupil found has a name of more than " +
                              std::to_string(MaxNameLength) + " bytes, too long to be shown");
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
        throw EResultTooLarge("The pupil found has a name of more than " +
                              std::to_string(MaxNameLength) + " bytes, too long to be shown");
    }
}

// Adds the name's text to `line`, in parts of NamePartLength characters at most, and lets its
// bytes go: a long name is never held as bytes, its text and the area's copy at once. It is
// decoded a mebibyte at a time, each told as progress, so that the window is served while a
// name of megabytes is decoded.
void AppendName(TextParts& line, RecordName& name) {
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

PupilRegister::PupilRegister(ResultsText& area, FileOpener opener, QString fileName, Clock& clock,
                             SaveTargetOpener saveOpener, FileWork& files)
    : lines_(area),
      opener_(std::move(opener)),
      saveOpener_(std::move(saveOpener)),
      pupilFileName_(std::move(fileName)),
      clock_(clock),
      files_(files) {
    // Found and started now, while the window opens, rather than at the first click.
    parallel::StartThreads();
}

bool PupilRegister::AddPupil(const TypedPupil& pupil, const QString& fileName,
                             const ReplaceConsent& mayReplace) {
    pupilFileName_ = fileName;
    CheckInteger(pupil.age);
    CheckInteger(pupil.height);
    CheckStorable(pupil.firstName);
    CheckStorable(pupil.surname);
    // The name's path is looked at once, for the question and the save alike, so that both are
    // about one file. A save that will be refused wherever it is (a link planted on the path)
    // asks nothing: its lines are added and it fails as any save does, below. Each save writes
    // the whole area over the file: one whose contents the area never held (yesterday's class,
    // another teacher's additions) is replaced only when the user says so.
    struct Looked {
        std::shared_ptr<SaveTarget> target;
        std::optional<EFCreateError> refused;
        std::optional<FileIdentity> filled;  // a file the question is about
    };
    const auto looked = std::make_shared<Looked>();
    files_.Run(
        [looked, open = saveOpener_, name = pupilFileName_, saved = lastSaved_,
         ask = static_cast<bool>(mayReplace)] {
            try {
                looked->target = open(name);
            } catch (const EFCreateError& e) {
                looked->refused = e;
                return;
            }
            if (ask && !(saved && StillSaved(*looked->target, *saved))) {
                looked->filled = looked->target->FilledIdentity();
            }
        },
        FileWork::Held::Left);
    // Nor is anything asked where the area holds what the file cannot: the save fails below,
    // after the record is added, as every failed save keeps it.
    std::optional<FileIdentity> asked = looked->filled;
    if (asked && !lines_.Storable()) asked.reset();
    // The answer is about the file as it was when asked: one that another program changed while
    // the question was up is asked about again.
    while (asked) {
        if (!mayReplace()) return false;
        const auto now = std::make_shared<std::optional<FileIdentity>>();
        files_.Run([target = looked->target, now] { *now = target->FilledIdentity(); },
                   FileWork::Held::Left);
        if (*now == asked) break;
        asked = *now;
    }
    lines_.Add(pupil.firstName);
    lines_.Add(pupil.surname);
    lines_.Add(pupil.age);
    lines_.Add(pupil.height + QStringLiteral(" cm"));
    lines_.Add(QString());
    lastAdditionUnsaved_ = true;
    if (looked->refused) throw *looked->refused;
    // The area is encoded where it lives; the bytes are written off it.
    const auto saved = std::make_shared<std::optional<SavedFile>>();
    files_.Run(
        [target = looked->target, bytes = lines_.FileBytes(), saved, clock = &clock_] {
            const std::string_view written(bytes.constData(),
                                           static_cast<std::size_t>(bytes.size()));
            if (const std::optional<FileIdentity> identity = Save(*target, written)) {
                *saved = SavedFileOf(*identity, written, clock->Now());
            }
        },
        FileWork::Held::Awaited);
    lastSaved_ = *saved;
    lastAdditionUnsaved_ = false;
    return true;
}

void PupilRegister::Read(std::function<void(ByteSource&)> read) {
    files_.Run([open = opener_, name = pupilFileName_, clock = &clock_, saved = lastSaved_,
                read = std::move(
                    read)] { ReadOneVersion(open, name, *clock, saved ? &*saved : nullptr, read); },
               FileWork::Held::Left);
}

void PupilRegister::CountPupils() {
    const auto lineCount = std::make_shared<std::int64_t>(0);
    Read([lineCount](ByteSource& file) { *lineCount = CountLines(file); });
    lines_.Add(QStringLiteral("Počet žiakov... ") + QString::number(*lineCount / 5));
    lines_.Add(QString());
}

void PupilRegister::AverageAgeAndHeight() {
    struct Sums {
        std::int64_t age = 0;
        std::int64_t height = 0;
        std::int64_t records = 0;
    };
    const auto sums = std::make_shared<Sums>();
    Read([sums](ByteSource& file) {
        Tally tally = ScanRecords(file, nullptr);
        *sums = {tally.AgeSum(), tally.HeightSum(), tally.Records()};
    });
    if (sums->records == 0) throw EDivByZero();
    const std::int64_t averageAge = sums->age / sums->records;
    const std::int64_t averageHeight = sums->height / sums->records;
    lines_.Add(QStringLiteral("Priemerný vek... ") + QString::number(averageAge));
    lines_.Add(QString());
    lines_.Add(QStringLiteral("Priemerná výška... ") + QString::number(averageHeight) +
               QStringLiteral(" cm"));
    lines_.Add(QString());
}

void PupilRegister::FindTallest() { FindBest(0, true, QStringLiteral("Maximálna výška: ")); }

void PupilRegister::FindShortest() { FindBest(1000, false, QStringLiteral("Minimálna výška: ")); }

// One pass over the open file, keeping the best record's names as they are found: the result
// comes from the one file that was read, whatever happens to its name meanwhile.
void PupilRegister::FindBest(std::int32_t start, bool taller, const QString& prefix) {
    // The line, when a pupil was found.
    const auto found = std::make_shared<std::optional<TextParts>>();
    const std::uint64_t areaPerMebibyte = lines_.BytesToAdd(std::uint64_t{1} << 20);
    Read([found, start, taller, prefix, areaPerMebibyte](ByteSource& file) {
        const HeightSearch search{start, taller};
        Tally tally = ScanRecords(file, &search);
        found->reset();
        if (!tally.Found()) return;
        ExactRecord& best = tally.Best();
        // The whole line is made before any of it is appended: a name that cannot be held
        // fails the search with nothing added.
        CheckRoomForNames(best, areaPerMebibyte);
        LoadName(file, best.firstName);
        LoadName(file, best.surname);
        // A byte-order mark at the file's very start is an editor's, no part of the name; the
        // first line's text may also begin with one after a CR, which is no part of the text.
        if (best.firstName.place.offset == 0 &&
            best.firstName.text.starts_with(Utf8ByteOrderMark) && StartsWithMark(file)) {
            best.firstName.text.erase(0, Utf8ByteOrderMark.size());
        }
        TextParts line{prefix};
        AppendName(line, best.firstName);
        line.push_back(QStringLiteral(" "));
        AppendName(line, best.surname);
        line.push_back(QLatin1Char(' ') + QString::number(best.height) + QStringLiteral(" cm"));
        *found = std::move(line);
    });
    if (*found) lines_.Add(std::move(**found));
    lines_.Add(QString());
}

}  // namespace ziaci
