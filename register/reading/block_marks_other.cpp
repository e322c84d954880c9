// Processors other than x86-64: the plain marks alone.
#include "reading/block_marks.h"

namespace ziaci::wide {

std::vector<MarkTarget> Targets() { return {}; }

MarkBlocks Of(MarkTarget) { return nullptr; }

}  // namespace ziaci::wide
