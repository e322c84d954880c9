/*
 * Reads a run of file parts in steps through one reused buffer and, as Reach is told of further
 * offsets, sets in order the flags of the parts whose ends they cover.
 */
#include "reading/cold_reading.h"

#include <new>

namespace ziaci::parallel {
namespace {

// The steps of `cat`: larger ones were measured to read a cold file more slowly beside the
// parts' threads.
constexpr std::size_t Step = 128 * 1024;
// The system copies into a page-aligned buffer fastest.
constexpr std::align_val_t Page{4096};

}  // namespace

ColdReading::ColdReading(ByteSource& file, const std::vector<std::uint64_t>& starts,
                         std::size_t first, std::size_t last, std::uint64_t spill)
    : file_(file),
      starts_(starts),
      first_(first),
      last_(last),
      spill_(spill),
      size_(starts.back()),
      ready_(std::make_unique<ReleaseFlag[]>(last - first)),
      waiting_(first),
      reached_(starts[first]) {
    const auto inMemory = [&](std::size_t part) {
        return file_.InMemory(starts_[part], ReadEnd(part) - starts_[part]);
    };
    // Only the first and last parts are probed, not those between; an empty run has neither.
    if (first_ < last_ && inMemory(first_) && inMemory(last_ - 1)) ReleaseAll();
}

void ColdReading::FreeStep::operator()(char* p) const { ::operator delete(p, Page); }

// `end` must not lie before `at`: the unsigned difference would wrap and ask for a full step.
std::size_t ColdReading::ReadStep(std::uint64_t at, std::uint64_t end) {
    if (!step_) step_.reset(static_cast<char*>(::operator new(Step, Page)));
    return file_.ReadAt(at, step_.get(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(Step, end - at)));
}

void ColdReading::Reach(std::uint64_t offset) {
    // An offset lower than an earlier one changes nothing.
    reached_ = std::max(reached_, offset);
    std::size_t part = waiting_;
    while (part < last_ && ReadEnd(part) <= reached_) ++part;
    ReleaseUpTo(part);
}

// Flags count from first_: with first_ 4, part 6 has flag 2.
void ColdReading::ReleaseUpTo(std::size_t part) {
    for (; waiting_ < part; ++waiting_) ready_[waiting_ - first_].Set();
}

}  // namespace ziaci::parallel
