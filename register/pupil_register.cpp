#include "pupil_register.h"

#include <cstdint>
#include <string>
#include <utility>

#include "cores.h"
#include "errors.h"
#include "integer_text.h"
#include "name_text.h"
#include "parallel_scan.h"
#include "plain_digits.h"
#include "pupil_file.h"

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

bool WouldSave(const QString& name) {
    try {
        CheckSaveTarget(name);
        return true;
    } catch (const EFCreateError&) {
        return false;
    }
}

// Keeps the reader open for one operation and closes it on every way out.
class OpenReader {
public:
    OpenReader(PupilFileReader& reader, const QString& name) : reader_(reader) {
        reader_.Open(name);
    }
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;
    ~OpenReader() { reader_.Close(); }

private:
    PupilFileReader& reader_;
};

// Opens the file and reads it with `read` until one reading meets a file that did not change
// under it otherwise than by growing at its end, so that the answer is always that of one
// version of the file; after a second change, gives up. `read` starts afresh each time.
template <typename Read>
void ReadOneVersion(PupilFileReader& reader, const QString& name, Read&& read) {
    for (int attempt = 1;; ++attempt) {
        OpenReader open(reader, name);
        read();
        if (!reader.ChangedSinceOpened()) return;
        if (attempt == 2) throw EFileChanged();
    }
}

// A search holds a name of at most this many bytes as it reads; a longer one is known by its
// place in the file and read again only if its pupil is reported, so that what a search holds
// does not grow with the names of pupils it passes over.
constexpr std::size_t KeptNameLength = 64 * 1024;

// The longest name a search reports: a longer one could not be shown (a file without line
// ends is one first name).
constexpr std::size_t MaxNameLength = std::size_t{256} << 20;

struct Name {
    std::string text;  // when kept
    PupilFileReader::LinePlace place;
    bool kept = true;
};

// One five-line record; the names are wanted only where a result may be reported.
struct Record {
    Name firstName;
    Name surname;
    std::int32_t age = 0;
    std::int32_t height = 0;
};

void ReadName(PupilFileReader& reader, Name& name) {
    name.place = reader.ReadText(name.text, KeptNameLength);
    name.kept = name.place.length <= KeptNameLength;
}

// Reads the record at the read position line by line, by the file's exact rules.
void ReadRecord(PupilFileReader& reader, Record& record, bool withNames) {
    if (withNames) ReadName(reader, record.firstName);
    reader.SkipLine();
    if (withNames) ReadName(reader, record.surname);
    reader.SkipLine();
    record.age = reader.ReadInteger();
    reader.SkipLine();
    record.height = reader.ReadInteger();
    reader.SkipLine();
    reader.SkipLine();
}

// The name's bytes as the file holds them, read again from the open file if not kept.
void LoadName(PupilFileReader& reader, Name& name) {
    if (!name.kept && !reader.ReadBack(name.place, MaxNameLength, name.text)) {
        throw EResultTooLarge("The pupil found has a name of more than " +
                              std::to_string(MaxNameLength) + " bytes, too long to be shown");
    }
}

// Appends the name's text to `line` and lets its bytes go; a long name is decoded in parts,
// so that it is never held as bytes, a decoded copy and the line at once.
void AppendName(QString& line, Name& name) {
    constexpr std::size_t part = std::size_t{1} << 20;
    const std::string_view bytes = name.text;
    NameDecoder decoder(bytes);
    for (std::size_t at = 0; at < bytes.size(); at += part) {
        decoder.AppendTo(line, bytes.substr(at, part));
    }
    name.text = std::string();
}

// The open file read again from its start, apart from the reader's own reading.
class FromStart final : public ByteSource {
public:
    explicit FromStart(ByteSource& file) : file_(file) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = file_.ReadAt(done_, buffer, size);
        done_ += n;
        return n;
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        return file_.ReadAt(offset, buffer, size);
    }
    std::uint64_t Size() const override { return file_.Size(); }

private:
    ByteSource& file_;
    std::uint64_t done_ = 0;
};

// The first record's height when `file`, from its start, begins with a UTF-8 byte-order mark,
// which an editor put there and which is then no part of the first pupil's first name.
std::optional<std::int32_t> FirstHeightAfterMark(ByteSource& file) {
    char start[Utf8ByteOrderMark.size()];
    if (file.ReadAt(0, start, sizeof start) != sizeof start ||
        std::string_view(start, sizeof start) != Utf8ByteOrderMark) {
        return std::nullopt;
    }
    PupilFileReader first([&file](const QString&) { return std::make_unique<FromStart>(file); });
    first.Open(QString());
    Record record;
    ReadRecord(first, record, false);
    return record.height;
}

}  // namespace

struct PupilRegister::Search {
    std::int32_t start;
    bool taller;  // a height beats the best one when it is greater, or else when it is less
    QString prefix;
};

PupilRegister::PupilRegister(ResultsText& area, PupilFileReader::Opener opener, QString fileName)
    : lines_(area), reader_(std::move(opener)), pupilFileName_(std::move(fileName)) {
    UsableCores();  // found now, while the window opens, rather than at the first click
}

bool PupilRegister::AddPupil(const TypedPupil& pupil, const QString& fileName,
                             const ReplaceConsent& mayReplace) {
    pupilFileName_ = fileName;
    CheckInteger(pupil.age);
    CheckInteger(pupil.height);
    CheckStorable(pupil.firstName);
    CheckStorable(pupil.surname);
    // Each save writes the whole area over the file: one whose contents the area never held
    // (yesterday's class, another teacher's additions) is replaced only when the user says so.
    // A save that will be refused wherever it is (a link planted on the path) asks nothing: it
    // fails as any save does, below.
    if (mayReplace && WouldSave(pupilFileName_) &&
        !(lastSaved_ && StillSavedAt(pupilFileName_, *lastSaved_))) {
        // The answer is about the file as it was when asked: one that another program changed
        // while the question was up is asked about again.
        for (std::optional<FileIdentity> asked = FilledFileAt(pupilFileName_); asked;) {
            if (!mayReplace()) return false;
            const std::optional<FileIdentity> now = FilledFileAt(pupilFileName_);
            if (now == asked) break;
            asked = now;
        }
    }
    lines_.Add(pupil.firstName);
    lines_.Add(pupil.surname);
    lines_.Add(pupil.age);
    lines_.Add(pupil.height + QStringLiteral(" cm"));
    lines_.Add(QString());
    lastAdditionUnsaved_ = true;
    lastSaved_ = lines_.SaveToFile(pupilFileName_);
    lastAdditionUnsaved_ = false;
    return true;
}

void PupilRegister::CountPupils() {
    std::int64_t lineCount = 0;
    ReadOneVersion(reader_, pupilFileName_, [&] {
        if (const auto counted = parallel::CountLineFeeds(reader_.File())) {
            // A last line without its line end counts too: it is the tail's, or else the
            // one before the end of the counted data.
            lineCount = counted->count;
            std::int64_t tail = 0;
            char last = '\n';
            if (counted->dataEnd > 0) reader_.File().ReadAt(counted->dataEnd - 1, &last, 1);
            if (!counted->endOfFileMark) {
                reader_.StartAt(counted->dataEnd);  // what was added since the file was opened
                tail = reader_.SkipAllLines();
            }
            lineCount += tail > 0 ? tail : last != '\n' ? 1 : 0;
        } else {
            lineCount = reader_.SkipAllLines();
        }
    });
    lines_.Add(QStringLiteral("Počet žiakov... ") + QString::number(lineCount / 5));
    lines_.Add(QString());
}

void PupilRegister::AverageAgeAndHeight() {
    std::int64_t ageSum = 0;
    std::int64_t heightSum = 0;
    std::int64_t recordCount = 0;
    ReadOneVersion(reader_, pupilFileName_, [&] {
        ageSum = heightSum = recordCount = 0;
        if (const auto read = parallel::ReadRecords(reader_.File(), nullptr)) {
            ageSum = read->ageSum;
            heightSum = read->heightSum;
            recordCount = read->count;
            reader_.StartAt(read->resumeAt);
        }
        DigitWordSums plain;  // ages, then heights
        Record exact;
        for (;;) {
            reader_.ReadPlainRecords<false>([&](const PupilFileReader::PlainRecord& record) {
                plain.Add(record.ageDigits, record.heightDigits);
                ++recordCount;
            });
            if (reader_.AtEnd()) break;
            ReadRecord(reader_, exact, false);
            ageSum += exact.age;
            heightSum += exact.height;
            ++recordCount;
        }
        ageSum += plain.Total(0);
        heightSum += plain.Total(1);
    });
    if (recordCount == 0) throw EDivByZero();
    const std::int64_t averageAge = ageSum / recordCount;
    const std::int64_t averageHeight = heightSum / recordCount;
    lines_.Add(QStringLiteral("Priemerný vek... ") + QString::number(averageAge));
    lines_.Add(QString());
    lines_.Add(QStringLiteral("Priemerná výška... ") + QString::number(averageHeight) +
               QStringLiteral(" cm"));
    lines_.Add(QString());
}

void PupilRegister::FindTallest() { FindBest({0, true, QStringLiteral("Maximálna výška: ")}); }

void PupilRegister::FindShortest() { FindBest({1000, false, QStringLiteral("Minimálna výška: ")}); }

// One pass over the open file, keeping the best record's names as they are found: the result
// comes from the one file that was read, whatever happens to its name meanwhile.
void PupilRegister::FindBest(const Search& search) {
    bool found = false;
    QString line;
    ReadOneVersion(reader_, pupilFileName_, [&] {
        Record best;
        best.height = search.start;
        found = false;
        line = search.prefix;
        ByteSource& wholeFile = reader_.File();  // before StartAt hides the start from the reader
        const parallel::Search searched{search.start, search.taller};
        if (const auto read = parallel::ReadRecords(reader_.File(), &searched)) {
            if (read->found) {
                best.firstName.text = read->firstName;
                best.surname.text = read->surname;
                best.height = read->bestHeight;
                found = true;
            }
            reader_.StartAt(read->resumeAt);
        }
        // Plain heights are compared by their digit words, ordered as their values.
        std::int64_t bestKey = HeightKey(best.height);
        Record record;
        for (;;) {
            reader_.ReadPlainRecords<true>([&](const PupilFileReader::PlainRecord& plain) {
                const auto key = static_cast<std::int64_t>(DigitWordKey(plain.heightDigits));
                if (search.taller ? key > bestKey : key < bestKey) {
                    best.firstName.text.assign(plain.firstName);
                    best.firstName.kept = true;
                    best.surname.text.assign(plain.surname);
                    best.surname.kept = true;
                    best.height = DigitWordValue(plain.heightDigits);
                    bestKey = key;
                    found = true;
                }
            });
            if (reader_.AtEnd()) break;
            ReadRecord(reader_, record, true);
            if (search.taller ? record.height > best.height : record.height < best.height) {
                std::swap(best, record);
                bestKey = HeightKey(best.height);
                found = true;
            }
        }
        // The whole line is made before any of it is appended: a name that cannot be held
        // fails the search with nothing added.
        if (found) {
            LoadName(reader_, best.firstName);
            LoadName(reader_, best.surname);
            // Equal heights go to the earliest pupil: one of the first pupil's height is the
            // first pupil, whose first name then begins with the byte-order mark.
            if (std::string_view(best.firstName.text).starts_with(Utf8ByteOrderMark) &&
                FirstHeightAfterMark(wholeFile) == best.height) {
                best.firstName.text.erase(0, Utf8ByteOrderMark.size());
            }
            const QString height = QString::number(best.height);
            line.reserve(line.size() + static_cast<qsizetype>(best.firstName.text.size()) +
                         static_cast<qsizetype>(best.surname.text.size()) + height.size() + 8);
            AppendName(line, best.firstName);
            line += QLatin1Char(' ');
            AppendName(line, best.surname);
            line += QLatin1Char(' ') + height + QStringLiteral(" cm");
        }
    });
    if (found) lines_.Add(std::move(line));
    lines_.Add(QString());
}

}  // namespace ziaci
