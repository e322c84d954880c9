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

// Reads the records from the reader's position to the end of the file: those laid out as the
// program writes them at once, by `readPlain(buffer, at)` (ReadPlainRecords or
// ReadPlainRecordsInto to the file's end), every other line by line, handed to `takeExact`;
// the names only `WithNames`. The reader must mark as ReadPlainRecords needs.
template <bool WithNames, typename ReadPlain, typename TakeExact>
void ReadRecords(PupilFileReader& reader, ReadPlain&& readPlain, TakeExact&& takeExact) {
    ExactRecord exact;
    for (;;) {
        reader.SkipTo(readPlain(reader.Buffer(), reader.Offset()));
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
