#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pupil_file.h"

// The statistics of a large file on several threads, with exactly the answers of the
// sequential reading, which stays the statement of the file's rules.
//
// The file, as large as it was when opened, is cut into parts. First each thread counts the
// line feeds of its parts and notes the first Ctrl+Z, which ends the file. Then, knowing how
// many lines come before each part, each thread reads the records that start in its parts,
// on the guess that every record before them was laid out as the program writes it, five
// lines each: the part's first record starts at the first line whose number is a multiple of
// five. A part stops at the first record that is not so (or that the end of the data cuts).
// The parts are joined in order; from the first part that stopped, or from the end of the
// parts, the sequential reader goes on by the exact rules, to the end of the file as it is
// then. A file of the program's own output is thus read wholly in parallel, and any other
// gives the same answers, read in parallel up to its first record laid out otherwise.
namespace ziaci::parallel {

// The line feeds before the end of the data: the first Ctrl+Z, or else the size at opening.
struct LineFeeds {
    std::int64_t count = 0;
    std::uint64_t dataEnd = 0;
    bool endOfFileMark = false;  // the data ends at a Ctrl+Z
};

// Counts them on several threads; no value when the file is too small for that to gain.
// Reports the progress of all threads together and stops them all when it is cancelled.
std::optional<LineFeeds> CountLineFeeds(ByteSource& file);

// What the parts read, joined, and where the sequential reading goes on.
struct Records {
    std::uint64_t resumeAt = 0;  // a record's start: the sequential reading begins there
    std::int64_t count = 0;
    std::int64_t ageSum = 0;
    std::int64_t heightSum = 0;
    // A search's best record so far (when found): the earliest of the best height.
    bool found = false;
    std::int32_t bestHeight = 0;
    std::string firstName;
    std::string surname;
};

// A search: the starting height, and whether a greater or a smaller height beats it.
struct Search {
    std::int32_t start;
    bool taller;
};

// Reads the records of the program's own layout on several threads, for the averages or,
// given `search`, for a search; no value when the file is too small for that to gain.
std::optional<Records> ReadRecords(ByteSource& file, const Search* search);

// For tests: parts of `bytes` bytes and no smallest size for threads; 0 for the defaults.
void SetPartSizeForTests(std::size_t bytes);

}  // namespace ziaci::parallel
