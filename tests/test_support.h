#pragma once

#include <QString>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "pupil_file.h"
#include "pupil_file_reader.h"

namespace ziaci::test {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file held in memory that hands out at most `chunk` bytes a read, so that small chunks
// put every buffer boundary inside the data.
class MemorySource final : public ByteSource {
public:
    MemorySource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
        bytes_.copy(buffer, n, pos_);
        pos_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// Every name opens the same bytes; `*contents` may change between openings.
inline PupilFileReader::Opener MemoryOpener(std::shared_ptr<std::string> contents,
                                            std::size_t chunk = 1 << 20) {
    return [contents, chunk](const QString&) {
        return std::make_unique<MemorySource>(*contents, chunk);
    };
}

}  // namespace ziaci::test
