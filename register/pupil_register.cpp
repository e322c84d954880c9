#include "pupil_register.h"

#include <cstdint>

#include "errors.h"
#include "integer_text.h"
#include "pupil_file.h"
#include "windows1250.h"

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

// One five-line record; the names are wanted only where a result is reported.
struct Record {
    std::string firstName;
    std::string surname;
    std::int32_t age = 0;
    std::int32_t height = 0;
};

[[gnu::always_inline]] inline Record ReadRecord(PupilFileReader& reader, bool withNames) {
    Record record;
    if (withNames) record.firstName = reader.ReadText();
    reader.SkipLine();
    if (withNames) record.surname = reader.ReadText();
    reader.SkipLine();
    record.age = reader.ReadInteger();
    reader.SkipLine();
    record.height = reader.ReadInteger();
    reader.SkipLine();
    reader.SkipLine();
    return record;
}

}  // namespace

struct PupilRegister::Search {
    std::int32_t start;
    bool taller;  // a height beats the best one when it is greater, or else when it is less
    QString prefix;
};

PupilRegister::PupilRegister(ResultsText& area, PupilFileReader::Opener opener, QString fileName)
    : lines_(area), reader_(std::move(opener)), pupilFileName_(std::move(fileName)) {}

void PupilRegister::AddPupil(const TypedPupil& pupil, const QString& fileName) {
    pupilFileName_ = fileName;
    CheckInteger(pupil.age);
    CheckInteger(pupil.height);
    CheckStorable(pupil.firstName);
    CheckStorable(pupil.surname);
    lines_.Add(pupil.firstName);
    lines_.Add(pupil.surname);
    lines_.Add(pupil.age);
    lines_.Add(pupil.height + QStringLiteral(" cm"));
    lines_.Add(QString());
    lastAdditionUnsaved_ = true;
    lines_.SaveToFile(pupilFileName_);
    lastAdditionUnsaved_ = false;
}

void PupilRegister::CountPupils() {
    std::int64_t lineCount = 0;
    {
        OpenReader open(reader_, pupilFileName_);
        lineCount = reader_.SkipAllLines();
    }
    lines_.Add(QStringLiteral("Počet žiakov... ") + QString::number(lineCount / 5));
    lines_.Add(QString());
}

void PupilRegister::AverageAgeAndHeight() {
    std::int64_t ageSum = 0;
    std::int64_t heightSum = 0;
    std::int64_t recordCount = 0;
    {
        OpenReader open(reader_, pupilFileName_);
        while (!reader_.AtEnd()) {
            const Record record = ReadRecord(reader_, false);
            ageSum += record.age;
            heightSum += record.height;
            ++recordCount;
        }
    }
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

// Two passes: the first finds the best record's position, the second reports that record.
void PupilRegister::FindBest(const Search& search) {
    OpenReader open(reader_, pupilFileName_);
    std::int32_t bestHeight = search.start;
    std::int64_t foundPosition = 0;  // none: a search never reports an earlier search's pupil
    for (std::int64_t position = 1; !reader_.AtEnd(); ++position) {
        const std::int32_t height = ReadRecord(reader_, false).height;
        if (search.taller ? height > bestHeight : height < bestHeight) {
            bestHeight = height;
            foundPosition = position;
        }
    }
    reader_.Rewind();
    for (std::int64_t position = 1; !reader_.AtEnd(); ++position) {
        const bool found = position == foundPosition;
        const Record record = found ? ReadRecord(reader_, true) : ReadRecord(reader_, false);
        if (found) {
            lines_.Add(search.prefix + DecodeWindows1250(record.firstName) + QLatin1Char(' ') +
                       DecodeWindows1250(record.surname) + QLatin1Char(' ') +
                       QString::number(record.height) + QStringLiteral(" cm"));
        }
    }
    lines_.Add(QString());
}

}  // namespace ziaci
