#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file/byte_source.h"
#include "reading/vector_target.h"

namespace ziaci::test {

// What a file holding `bytes` gives a read of `size` bytes at `offset`, copied into `buffer`:
// the byte count, 0 at or past the end.
inline std::size_t CopyAt(std::string_view bytes, std::uint64_t offset, char* buffer,
                          std::size_t size) {
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    bytes.copy(buffer, n, offset);
    return n;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file held in memory that hands out at most `chunk` bytes a read, so that small chunks
// put every buffer boundary inside the data. Its size at opening is `sizeAtOpening` when
// given, as for a file that another program lengthened since. It tells that only its bytes
// before `inMemoryBelow` are in the system's memory, so that the rest is read as from a disk.
class MemorySource final : public ByteSource {
public:
    MemorySource(std::string bytes, std::size_t chunk,
                 std::optional<std::uint64_t> sizeAtOpening = std::nullopt,
                 std::uint64_t inMemoryBelow = UINT64_MAX)
        : bytes_(std::move(bytes)),
          chunk_(chunk),
          size_(sizeAtOpening.value_or(bytes_.size())),
          inMemoryBelow_(inMemoryBelow) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        return CopyAt(bytes_, offset, buffer, std::min(size, chunk_));
    }
    std::uint64_t Size() const override { return size_; }
    bool InMemory(std::uint64_t offset, std::uint64_t size) override {
        return offset + size <= inMemoryBelow_;
    }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::uint64_t size_;
    std::uint64_t inMemoryBelow_;
};

// Every name opens the same bytes; `*contents` may change between openings.
inline FileOpener MemoryOpener(std::shared_ptr<std::string> contents, std::size_t chunk = 1 << 20,
                               std::uint64_t inMemoryBelow = UINT64_MAX) {
    return [contents, chunk, inMemoryBelow](const QString&) {
        return std::make_unique<MemorySource>(*contents, chunk, std::nullopt, inMemoryBelow);
    };
}

}  // namespace ziaci::test

namespace ziaci {

// Names a vector target in a test's failure.
inline void PrintTo(VectorTarget target, std::ostream* os) { *os << NameOf(target); }

namespace test {

// A vector target's name as a test's name takes it.
inline std::string TestNameOf(VectorTarget target) {
    return target == VectorTarget::Plain  ? "Plain"
           : target == VectorTarget::Avx2 ? "Avx2"
                                          : "Avx512";
}

// True when this processor runs `target`: the tests of a target it lacks skip, saying so.
inline bool ThisProcessorRuns(VectorTarget target) {
    const std::vector<VectorTarget> here = TargetsOfThisProcessor();
    return std::find(here.begin(), here.end(), target) != here.end();
}

}  // namespace test

}  // namespace ziaci
