#include "text/name_text.h"

#include "text/windows1250.h"

namespace ziaci {

bool IsUtf8Name(std::string_view bytes) {
    bool multiByte = false;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at != end) {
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
        at += length;
        multiByte = true;
    }
    return multiByte;
}

NameDecoder::NameDecoder(std::string_view wholeName) {
    // A byte-order mark that begins a name is a character of it like any other.
    if (IsUtf8Name(wholeName)) {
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
