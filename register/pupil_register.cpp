#include "pupil_register.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "errors.h"
#include "file/save.h"
#include "reading/found_pupil.h"
#include "reading/one_version.h"
#include "reading/parallel_scan.h"
#include "reading/record_scan.h"
#include "text/integer_text.h"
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
    const auto found = std::make_shared<std::optional<FoundPupil>>();
    const std::uint64_t areaPerMebibyte = lines_.BytesToAdd(std::uint64_t{1} << 20);
    Read([found, search = HeightSearch{start, taller}, areaPerMebibyte](ByteSource& file) {
        *found = FindPupil(file, search, areaPerMebibyte);
    });
    if (*found) {
        FoundPupil& pupil = **found;
        TextParts line{prefix};
        line.insert(line.end(), std::make_move_iterator(pupil.firstName.begin()),
                    std::make_move_iterator(pupil.firstName.end()));
        line.push_back(QStringLiteral(" "));
        line.insert(line.end(), std::make_move_iterator(pupil.surname.begin()),
                    std::make_move_iterator(pupil.surname.end()));
        line.push_back(QLatin1Char(' ') + QString::number(pupil.height) + QStringLiteral(" cm"));
        lines_.Add(std::move(line));
    }
    lines_.Add(QString());
}

}  // namespace ziaci
