// Processors other than x86-64: no wide target, the plain marks and record loop alone.
#include "reading/block_marks.h"
#include "reading/vector_target.h"
#include "reading/wide_records.h"

namespace ziaci {

std::vector<VectorTarget> WideTargetsOfThisProcessor() { return {}; }

namespace wide {

MarkBlocks MarksOf(VectorTarget) { return nullptr; }

CountLineFeedsIn LineFeedCountOf(VectorTarget) { return nullptr; }

PlainRecordsReader RecordsReader(bool) { return nullptr; }

}  // namespace wide
}  // namespace ziaci
