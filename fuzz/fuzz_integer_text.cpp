// The integer text parser against a reference built another way: leading zeros stripped and
// the length of what remains checked, instead of overflow checks while accumulating.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reference_integer.h"
#include "text/integer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ziaci::ParseIntegerText(text) != ziaci::reference::IntegerValue(text)) std::abort();
    return 0;
}
