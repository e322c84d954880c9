// The reader on arbitrary file contents, read in chunks of every size: every call terminates and
// makes progress, and the line count equals an independent count of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "errors.h"
#include "pupil_file_reader.h"
#include "reference_reading.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data + 1), size - 1);
    // With the first byte's two top bits set the file is the input over and over, past two
    // buffers, read in reads of 4,000 to 4,069 bytes, so that small inputs meet every refill.
    const bool repeated = (data[0] & 0xC0) == 0xC0 && size > 1;
    if (repeated) {
        const std::string once = *bytes;
        while (bytes->size() < 2 * 128 * 1024 + 5000) *bytes += once;
    }
    const std::size_t chunk = data[0] % 70 + (repeated ? 4000 : 1);
    ziaci::PupilFileReader reader(ziaci::test::MemoryOpener(bytes, chunk));

    reader.Open(QStringLiteral("fuzz"));
    if (reader.SkipAllLines() != ziaci::reference::Cursor(*bytes).Lines()) std::abort();
    reader.Rewind();
    std::int64_t lines = 0;
    while (!reader.AtEnd()) {
        reader.SkipLine();
        ++lines;
    }
    if (lines != ziaci::reference::Cursor(*bytes).Lines()) std::abort();

    // Numbers and texts, as the statistics mix them; a failed number still moves on.
    reader.Rewind();
    for (std::size_t step = 0; !reader.AtEnd(); ++step) {
        if (step > 2 * bytes->size() + 2) std::abort();  // no call may stand still
        switch (step % 3) {
            case 0:
                try {
                    reader.ReadInteger();
                } catch (const ziaci::EInOutError& e) {
                    if (e.Code() != 106) std::abort();
                }
                break;
            case 1:
                if (reader.ReadText().find_first_of("\r\n\x1A") != std::string::npos) std::abort();
                break;
            default:
                reader.SkipLine();
        }
    }
    reader.Close();
    return 0;
}
