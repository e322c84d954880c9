#pragma once

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "errors.h"
#include "pupil_file.h"
#include "pupil_file_reader.h"
#include "windows1250.h"

namespace ziaci::test {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file held in memory that hands out at most `chunk` bytes a read, so that small chunks
// put every buffer boundary inside the data. Its size at opening is `sizeAtOpening` when
// given, as for a file that another program lengthened since.
class MemorySource final : public ByteSource {
public:
    MemorySource(std::string bytes, std::size_t chunk,
                 std::optional<std::uint64_t> sizeAtOpening = std::nullopt)
        : bytes_(std::move(bytes)), chunk_(chunk), size_(sizeAtOpening.value_or(bytes_.size())) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
        bytes_.copy(buffer, n, pos_);
        pos_ += n;
        return n;
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min({size, chunk_, bytes_.size() - offset});
        bytes_.copy(buffer, n, offset);
        return n;
    }
    std::uint64_t Size() const override { return size_; }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::uint64_t size_;
    std::size_t pos_ = 0;
};

// Every name opens the same bytes; `*contents` may change between openings.
inline PupilFileReader::Opener MemoryOpener(std::shared_ptr<std::string> contents,
                                            std::size_t chunk = 1 << 20) {
    return [contents, chunk](const QString&) {
        return std::make_unique<MemorySource>(*contents, chunk);
    };
}

// The averages and the searches by their plain rules: each record read line by line with the
// reader's exact calls, a search in two passes (find the earliest best record, then read it
// again for its names). What the register appends, or the message of its error.
inline std::string ExactAverages(PupilFileReader& reader) {
    std::int64_t ages = 0, heights = 0, records = 0;
    try {
        reader.Open(QStringLiteral("exact"));
        for (; !reader.AtEnd(); ++records) {
            reader.SkipLine();
            reader.SkipLine();
            ages += reader.ReadInteger();
            reader.SkipLine();
            heights += reader.ReadInteger();
            reader.SkipLine();
            reader.SkipLine();
        }
    } catch (const Error& e) {
        return e.what();
    }
    if (records == 0) return "Division by zero";
    return "Priemerný vek... " + std::to_string(ages / records) + "\r\n\r\nPriemerná výška... " +
           std::to_string(heights / records) + " cm\r\n\r\n";
}

// A name as the searches show it: UTF-8 when Qt's strict decoder takes it whole and it holds a
// byte above 127, else Windows-1250.
inline QString NameText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    const bool beyondAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    return !utf8.hasError() && beyondAscii ? text : DecodeWindows1250(bytes);
}

inline std::string ExactSearch(PupilFileReader& reader, bool taller) {
    std::int32_t best = taller ? 0 : 1000;
    std::int64_t found = 0;
    std::string line;
    try {
        reader.Open(QStringLiteral("exact"));
        for (std::int64_t position = 1; !reader.AtEnd(); ++position) {
            reader.SkipLine();
            reader.SkipLine();
            reader.ReadInteger();
            reader.SkipLine();
            const std::int32_t height = reader.ReadInteger();
            reader.SkipLine();
            reader.SkipLine();
            if (taller ? height > best : height < best) {
                best = height;
                found = position;
            }
        }
        reader.Rewind();
        for (std::int64_t position = 1; !reader.AtEnd(); ++position) {
            std::string first, surname;
            if (position == found) first = reader.ReadText();
            reader.SkipLine();
            if (position == found) surname = reader.ReadText();
            reader.SkipLine();
            reader.ReadInteger();
            reader.SkipLine();
            const std::int32_t height = reader.ReadInteger();
            reader.SkipLine();
            reader.SkipLine();
            if (position == found) {
                // An editor's byte-order mark opens the file, not the first pupil's name.
                if (position == 1 && first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
                line = (taller ? "Maximálna výška: " : "Minimálna výška: ") +
                       NameText(first).toStdString() + " " + NameText(surname).toStdString() + " " +
                       std::to_string(height) + " cm\r\n";
            }
        }
    } catch (const Error& e) {
        return e.what();
    }
    return line + "\r\n";
}

}  // namespace ziaci::test
