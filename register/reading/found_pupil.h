#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "file/byte_source.h"
#include "reading/tally.h"

// The pupil a search reports, finished where the file is read: its names read again where
// they were too long to hold, decoded as the names rule says, and checked against the memory
// free before any of that.
namespace ziaci {

// The names' text comes in parts of at most 32 Mi characters: each its own mapping of the
// system's memory, which the area gives back whole as it takes each (freed, smaller blocks
// stay with the allocator).
struct FoundPupil {
    std::vector<QString> firstName;
    std::vector<QString> surname;
    std::int32_t height = 0;
};

// The earliest record of the open file with the best height by `search`, none when no record
// beats its start. `areaPerMebibyte` is what the area takes for each 2^20 characters added.
// Throws EResultTooLarge, before any of the names is read again or decoded, where they would
// take more memory than the process may take.
std::optional<FoundPupil> FindPupil(ByteSource& file, const HeightSearch& search,
                                    std::uint64_t areaPerMebibyte);

}  // namespace ziaci
