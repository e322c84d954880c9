// The reader on arbitrary file contents, in reads of every size and through a buffer of a few
// blocks, so that small inputs meet every refill: every call gives what the file's rules, read
// apart from the program, give, and none stands still.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "reading/block_marks.h"
#include "reading/marked_buffer.h"
#include "reading/pupil_file_reader.h"
#include "reference_reading.h"
#include "test_support.h"
#include "text/pupil_text.h"

namespace {

// The value read, or the error's code as a negative number.
template <typename Read>
std::int64_t ValueOrError(Read&& read) {
    try {
        return read();
    } catch (const ziaci::EInOutError& e) {
        return -static_cast<std::int64_t>(e.Code()) - (std::int64_t{1} << 40);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    // Every target's marks are the plain marks, none says a Ctrl+Z is missing that is there, and
    // its count of line feeds is the bytes' own.
    {
        const std::size_t blocks = bytes.size() / 64 + 1;
        std::string padded = bytes;
        padded.resize(blocks * 64, '\0');
        std::vector<unsigned char> want(blocks * 8), wantReturns(blocks * 8);
        ziaci::MarkBlocksOf(ziaci::VectorTarget::Plain)(padded.data(), blocks, want.data(),
                                                        wantReturns.data());
        for (const ziaci::VectorTarget target : ziaci::TargetsOfThisProcessor()) {
            std::vector<unsigned char> got(blocks * 8), gotReturns(blocks * 8);
            const bool mayEnd =
                ziaci::MarkBlocksOf(target)(padded.data(), blocks, got.data(), gotReturns.data());
            if (got != want || gotReturns != wantReturns) std::abort();
            if (!mayEnd && padded.find(ziaci::EndOfFileMark) != std::string::npos) std::abort();
            if (ziaci::CountLineFeedsOf(target)(bytes.data(), bytes.size()) !=
                std::count(bytes.begin(), bytes.end(), '\n')) {
                std::abort();
            }
        }
    }
    ziaci::MarkedBuffer::SetStepForTests(64 + data[1] % 192);
    ziaci::test::MemorySource file(bytes, data[0] % 70 + 1);

    if (ziaci::PupilFileReader(file).SkipAllLines() != ziaci::reference::Cursor(bytes).Lines()) {
        std::abort();
    }
    // Numbers, texts and line ends, in an order the input chooses.
    ziaci::PupilFileReader reader(file);
    ziaci::reference::Cursor expected(bytes);
    for (std::size_t step = 0;; ++step) {
        if (step > 3 * bytes.size() + 3) std::abort();  // no call may stand still
        if (reader.AtEnd() != expected.AtEnd()) std::abort();
        if (expected.AtEnd()) break;
        switch ((data[0] >> 6) + step % 3) {
            case 0:
            case 3:
                if (ValueOrError([&] { return reader.ReadInteger(); }) !=
                    ValueOrError([&] { return expected.ReadInteger(); })) {
                    std::abort();
                }
                break;
            case 1:
            case 4:
                if (reader.ReadText() != expected.ReadText()) std::abort();
                break;
            default:
                reader.SkipLine();
                expected.SkipLine();
        }
    }
    ziaci::MarkedBuffer::SetStepForTests(0);
    return 0;
}
