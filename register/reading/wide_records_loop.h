// The wide record loop, one source for every target: included once in each target's namespace
// in wide_records_x86.cpp, after that target's eight-lane operations (wide_ops_*.h) and
// ZIACI_WIDE, its target attribute. No include guard. See wide_records.h for what it does.
//
// The operations: `Words` (eight 64-bit lanes) and `Sums`; NumberLines(lines, lanes, words), the
// lanes of `lanes` whose number line passes PlainNumberLine's check on 1 to 7 digits, with their
// digit words; AddValues(sums, words, taken), the words' values added in the lanes of `taken`;
// Beats(words, key, taller, taken), whether a lane of `taken` beats the best height's key; and
// Total(sums).

constexpr int Lanes = 8;

template <bool WithNames>
ZIACI_WIDE std::uint64_t ReadPlain(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end,
                                   Tally& tally) {
    Sums ages{}, heights{};
    std::int64_t count = 0;
    PlainRecord record;
    unsigned length;
    while (at < end && buffer.Hold(at, PlainRecordBytes) >= PlainRecordBytes) {
        const MarkedBuffer::View held = buffer.HeldView();
        std::size_t pos = static_cast<std::size_t>(at - held.offset);
        const std::size_t stop = PlainStop(held, end);
        // One record read as the plain loop reads it, where the eight did not all pass.
        const auto takeOne = [&](std::size_t start) {
            if (!ReadPlainRecordAt<WithNames>(held, start, record, length)) return false;
            if constexpr (WithNames) record.offset = held.offset + start;
            tally.TakePlain<WithNames>(record);
            return true;
        };
        bool plain = true;
        while (pos < stop) {
            // The records' starts, one after another: each waits on the last.
            alignas(64) std::uint64_t ageLines[Lanes] = {};
            alignas(64) std::uint64_t heightLines[Lanes] = {};
            std::size_t starts[Lanes + 1];
            int found = 0;
            std::size_t next = pos;
            for (; found < Lanes && next < stop; ++found) {
                const std::uint64_t marks = MarkedBuffer::View::MarksAt(held.lineFeeds, next);
                const std::uint64_t second = _blsr_u64(marks);
                const std::uint64_t third = _blsr_u64(second);
                const std::uint64_t fifth = _blsr_u64(_blsr_u64(third));
                if (fifth == 0) break;
                if constexpr (WithNames) {
                    if (!NamesWithoutReturns(MarkedBuffer::View::MarksAt(held.returns, next),
                                             static_cast<unsigned>(_tzcnt_u64(marks)),
                                             static_cast<unsigned>(_tzcnt_u64(second)))) {
                        break;
                    }
                }
                starts[found] = next;
                std::memcpy(&ageLines[found], held.bytes + next + _tzcnt_u64(second) + 1, 8);
                std::memcpy(&heightLines[found], held.bytes + next + _tzcnt_u64(third) + 1, 8);
                next += _tzcnt_u64(fifth) + 1;
            }
            starts[found] = next;
            const auto lanes = static_cast<unsigned>((1u << found) - 1);
            Words ageWords, heightWords;
            const unsigned passed = NumberLines(ageLines, lanes, ageWords) &
                                    NumberLines(heightLines, lanes, heightWords);
            // The records before the first that did not pass.
            const auto failed = static_cast<unsigned>(lanes & ~passed);
            const unsigned taken = failed ? (failed & -failed) - 1 : lanes;
            const int takenCount = __builtin_popcount(taken);
            if constexpr (WithNames) {
                const BestHeight& best = *tally.Search();
                if (Beats(heightWords, best.Key(), best.Taller(), taken)) {
                    // In order, as the plain loop takes them: the earliest best wins.
                    for (int i = 0; i < takenCount; ++i) takeOne(starts[i]);
                } else {
                    count += takenCount;
                }
            } else {
                AddValues(ages, ageWords, taken);
                AddValues(heights, heightWords, taken);
                count += takenCount;
            }
            pos = starts[takenCount];
            if (takenCount < Lanes && pos < stop) {
                // A record the eight could not read, or the first that is not plain.
                if (!takeOne(pos)) {
                    plain = false;
                    break;
                }
                pos += length;
            }
        }
        at = held.offset + pos;
        if (!plain) break;
    }
    tally.TakePlainRun(count, Total(ages), Total(heights));
    return at;
}
