#include "text/name_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/windows1250.h"

namespace ziaci {

namespace {

// True when the eight bytes at `at` are all ASCII.
bool AsciiWord(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

}  // namespace

bool IsUtf8Name(std::string_view bytes, const std::function<void(std::size_t)>& checked) {
    // A part at a time, each told to `checked`: a name of megabytes takes a while.
    constexpr std::size_t part = std::size_t{1} << 20;
    bool multiByte = false;
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const auto* at = begin;
    while (at != end) {
        const auto* const partEnd = at + std::min<std::size_t>(part, end - at);
        while (at < partEnd) {
            // Names are mostly ASCII: eight bytes at a time through it.
            while (partEnd - at >= 8 && AsciiWord(at)) at += 8;
            if (at == partEnd) break;
            const unsigned char lead = *at;
            if (lead < 0x80) {
                ++at;
                continue;
            }
            // The range of the second byte tells overlong forms, surrogates and values past
            // U+10FFFF apart; every later byte is a plain continuation.
            std::size_t length = 0;
            unsigned char low = 0x80, high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                if (lead == 0xE0) low = 0xA0;
                if (lead == 0xED) high = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                if (lead == 0xF0) low = 0x90;
                if (lead == 0xF4) high = 0x8F;
            } else {
                return false;
            }
            if (static_cast<std::size_t>(end - at) < length || at[1] < low || at[1] > high) {
                return false;
            }
            for (std::size_t i = 2; i < length; ++i) {
                if ((at[i] & 0xC0) != 0x80) return false;
            }
            at += length;  // may pass the part's end by a sequence
            multiByte = true;
        }
        if (checked) checked(static_cast<std::size_t>(at - begin));
    }
    return multiByte;
}

NameDecoder::NameDecoder(std::string_view wholeName,
                         const std::function<void(std::size_t)>& checked) {
    // A byte-order mark that begins a name is a character of it like any other.
    if (IsUtf8Name(wholeName, checked)) {
        utf8_.emplace(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    }
}

void NameDecoder::AppendTo(QString& text, std::string_view part) {
    if (utf8_) {
        text += utf8_->decode(QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
    } else {
        text += DecodeWindows1250(part);
    }
}

}  // namespace ziaci
