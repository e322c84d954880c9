#pragma once

#include <cstdint>

#include "file/byte_source.h"
#include "reading/plain_record.h"
#include "reading/pupil_file_reader.h"
#include "reading/tally.h"

// The one reading of the pupil file's records behind the statistics: in parts on several
// threads where the file is large enough to gain, record by record at once where they are laid
// out as the program writes them, and line by line by the file's rules everywhere else, always
// to the answers of the rules read from the file's start.
namespace ziaci {

// Reads the record at the reader's position line by line, by the file's rules; the names only
// for a search.
void ReadExactRecord(PupilFileReader& reader, ExactRecord& record, bool withNames);

// Reads the records from the reader's position to the end of the file: each laid out as the
// program writes it at once, handed to `takePlain`, every other line by line, handed to
// `takeExact`; the names only `WithNames`. The reader must mark as ReadPlainRecords needs.
template <bool WithNames, typename TakePlain, typename TakeExact>
void ReadRecords(PupilFileReader& reader, TakePlain&& takePlain, TakeExact&& takeExact) {
    ExactRecord exact;
    for (;;) {
        reader.SkipTo(
            ReadPlainRecords<WithNames>(reader.Buffer(), reader.Offset(), UINT64_MAX, takePlain));
        if (reader.AtEnd()) return;
        ReadExactRecord(reader, exact, WithNames);
        takeExact(exact);
    }
}

// The lines of the file: those ended by LF, and a last one without its line end.
std::int64_t CountLines(ByteSource& file);

// The records of the file, five lines each, from its start to its end; for a search, given
// `search`. Throws the reader's EInOutError where the file breaks its rules.
Tally ScanRecords(ByteSource& file, const HeightSearch* search);

}  // namespace ziaci
