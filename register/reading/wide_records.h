#pragma once

#include <cstdint>

#include "reading/marked_buffer.h"
#include "reading/plain_record.h"
#include "reading/tally.h"

// The plain records read into a tally with the widest record loop the processor has: where it
// has AVX-512, the record starts are found one after another as ReadPlainRecords finds them,
// and the age and height lines of eight records are then checked and valued at once. The plain
// loop, ReadPlainRecords, is the statement: the wide one takes exactly the records it takes,
// stops where it stops and gives the same tally.
namespace ziaci {

using PlainRecordsReader = std::uint64_t (*)(MarkedBuffer& buffer, std::uint64_t at,
                                             std::uint64_t end, Tally& tally);

namespace wide {
// The wide reader of the target in use (see vector_target.h), none where it has no wide one.
PlainRecordsReader RecordsReader(bool withNames);
}  // namespace wide

// As ReadPlainRecords, each record taken by `tally`.
template <bool WithNames>
std::uint64_t ReadPlainRecordsInto(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end,
                                   Tally& tally) {
    if (const PlainRecordsReader wide = wide::RecordsReader(WithNames)) {
        return wide(buffer, at, end, tally);
    }
    return ReadPlainRecords<WithNames>(buffer, at, end, [&tally](const PlainRecord& record) {
        tally.TakePlain<WithNames>(record);
    });
}

}  // namespace ziaci
