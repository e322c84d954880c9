// Processors other than x86-64: the plain record loop alone.
#include "reading/wide_records.h"

namespace ziaci::wide {

PlainRecordsReader RecordsReader(bool) { return nullptr; }

}  // namespace ziaci::wide
