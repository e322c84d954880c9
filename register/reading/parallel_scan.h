#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "file/byte_source.h"
#include "reading/tally.h"

// The statistics of a large file on several threads, with exactly the answers of the
// sequential reading by the file's rules.
//
// The file, as large as it was when opened, is cut into parts, which the threads take in order.
// For the count, each part counts its line feeds and notes its first Ctrl+Z, which ends the
// file. For the records, each part, in one pass, counts its line feeds and guesses its first
// record: the first line after an empty one at which a record laid out as the program writes it
// starts (the program's records end with an empty line). It reads on from there at once while
// the records are so laid out and start in it. Once all are read, the lines counted before each
// part check its guess: a record starts at a line whose number is a multiple of five, if every
// record before it had five lines. A part whose guess fails is read again, its first record
// found by the line numbers. The parts are joined in order while each begins where the one
// before stopped; from the first record no part took, the sequential reading goes on, to the
// end of the file as it is then. A file of the program's own output is thus read wholly in
// parallel, and any other gives the same answers, read in parallel up to its first record laid
// out otherwise.
namespace ziaci::parallel {

// The line feeds before the end of the data: the first Ctrl+Z, or else the size at opening.
struct CountedLines {
    std::int64_t lineFeeds = 0;
    std::uint64_t dataEnd = 0;
    bool endsAtMark = false;  // the data ends at a Ctrl+Z
};

// Counts them on several threads; no value when the file is too small for that to gain, or
// another reading holds the threads.
// Reports the progress of all threads together and stops them all when it is cancelled.
std::optional<CountedLines> CountLinesInParts(ByteSource& file);

// What the parts read, joined, and where the sequential reading goes on.
struct RecordsInParts {
    std::uint64_t resumeAt = 0;  // a record's start: the sequential reading begins there
    Tally tally;
    std::size_t partsReadAgain = 0;  // whose guess failed, for tests
};

// Reads the records of the program's own layout on several threads, for the averages or,
// given `search`, for a search; no value when the file is too small for that to gain, or
// another reading holds the threads.
std::optional<RecordsInParts> ReadRecordsInParts(ByteSource& file, const HeightSearch* search);

// Starts the threads of the reading in parts, where the machine has cores for them, so that the
// first large file does not wait for them.
void StartThreads();

// For tests: parts of `bytes` bytes and no smallest size for threads, read on `threads`
// threads (0: one a core, at least two); 0 bytes for the defaults.
void SetPartSizeForTests(std::size_t bytes, std::size_t threads = 0);

}  // namespace ziaci::parallel
