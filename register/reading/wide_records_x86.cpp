// The record loop of x86-64 processors in AVX-512 (F, BW, DQ, CD) and in AVX2: the one loop
// (wide_records_loop.h) built over each target's eight-lane operations (wide_ops_*.h), each in
// a namespace of its own. See wide_records.h.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reading/vector_target.h"
#include "reading/wide_records.h"

namespace ziaci::wide {

namespace avx512 {
#include "reading/wide_ops_avx512.h"
#include "reading/wide_records_loop.h"
#undef ZIACI_WIDE

}  // namespace avx512

namespace avx2 {
#include "reading/wide_ops_avx2.h"
#include "reading/wide_records_loop.h"
#undef ZIACI_WIDE

}  // namespace avx2

PlainRecordsReader RecordsReader(bool withNames) {
    switch (TargetInUse()) {
        case VectorTarget::Avx512:
            return withNames ? avx512::ReadPlain<true> : avx512::ReadPlain<false>;
        case VectorTarget::Avx2:
            return withNames ? avx2::ReadPlain<true> : avx2::ReadPlain<false>;
        case VectorTarget::Plain:
            break;
    }
    return nullptr;
}

}  // namespace ziaci::wide
