#include "reading/record_scan.h"

#include "reading/parallel_scan.h"
#include "reading/wide_records.h"

namespace ziaci {
namespace {

// A search holds a name of at most this many bytes as it reads; a longer one is known by its
// place in the file and read again only if its pupil is reported, so that what a search holds
// does not grow with the names of pupils it passes over.
constexpr std::size_t HeldNameLength = 64 * 1024;

void ReadName(PupilFileReader& reader, RecordName& name) {
    name.place = reader.ReadText(name.text, HeldNameLength);
    name.held = name.place.length <= HeldNameLength;
}

template <bool WithNames>
Tally Scan(ByteSource& file, const HeightSearch* search) {
    Tally tally(search);
    std::uint64_t from = 0;
    if (auto parts = parallel::ReadRecordsInParts(file, search)) {
        tally = std::move(parts->tally);
        from = parts->resumeAt;
    }
    PupilFileReader reader(
        file, from,
        WithNames ? MarkedBuffer::Marks::LineFeedsAndReturns : MarkedBuffer::Marks::LineFeeds);
    ReadRecords<WithNames>(
        reader,
        [&tally](MarkedBuffer& buffer, std::uint64_t at) {
            return ReadPlainRecordsInto<WithNames>(buffer, at, UINT64_MAX, tally);
        },
        [&tally](ExactRecord& record) { tally.TakeExact(record); });
    return tally;
}

}  // namespace

void ReadExactRecord(PupilFileReader& reader, ExactRecord& record, bool withNames) {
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

std::int64_t CountLines(ByteSource& file) {
    const auto counted = parallel::CountLinesInParts(file);
    if (!counted) return PupilFileReader(file).SkipAllLines();
    std::int64_t tail = 0;
    if (!counted->endsAtMark) {
        // What was added since the file was opened; it holds the end of a last line cut there.
        tail = PupilFileReader(file, counted->dataEnd).SkipAllLines();
    }
    char last = '\n';
    if (counted->dataEnd > 0) file.ReadAt(counted->dataEnd - 1, &last, 1);
    return counted->lineFeeds + (tail > 0 ? tail : last != '\n' ? 1 : 0);
}

Tally ScanRecords(ByteSource& file, const HeightSearch* search) {
    return search ? Scan<true>(file, search) : Scan<false>(file, nullptr);
}

}  // namespace ziaci
