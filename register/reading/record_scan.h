#pragma once

#include <cstdint>

#include "file/byte_source.h"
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

// The lines of the file: those ended by LF, and a last one without its line end.
std::int64_t CountLines(ByteSource& file);

// The records of the file, five lines each, from its start to its end; for a search, given
// `search`. Throws the reader's EInOutError where the file breaks its rules.
Tally ScanRecords(ByteSource& file, const HeightSearch* search);

}  // namespace ziaci
