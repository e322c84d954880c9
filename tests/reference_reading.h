#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.h"
#include "reference_integer.h"

// The pupil file and its four statistics by the file's rules alone, a byte at a time, written
// apart from the program's reading so that the tests compare that reading with something else:
// - nothing at or after the first Ctrl+Z (byte 26) is part of the file;
// - a line ends at LF; a CR is no part of a text, and a lone CR ends nothing;
// - a number passes over every byte of code 32 or less, across lines, then takes the bytes
//   above 32 that follow, at most 32 of them, as an integer text; 0 when the file ends first;
// - a record is five lines: first name, surname, age, height, and one more.
namespace ziaci::reference {

class Cursor {
public:
    explicit Cursor(std::string_view bytes) : data_(bytes.substr(0, bytes.find('\x1A'))) {}

    bool AtEnd() const { return at_ >= data_.size(); }
    void SkipLine() {
        while (at_ < data_.size()) {
            if (data_[at_++] == '\n') return;
        }
    }
    std::string ReadText() {
        std::string text;
        for (; at_ < data_.size() && data_[at_] != '\n'; ++at_) {
            if (data_[at_] != '\r') text += data_[at_];
        }
        return text;
    }
    std::int32_t ReadInteger() {
        while (at_ < data_.size() && Code(data_[at_]) <= 32) ++at_;
        std::string token;
        while (at_ < data_.size() && token.size() < 32 && Code(data_[at_]) > 32) {
            token += data_[at_++];
        }
        if (token.empty()) return 0;
        const auto value = IntegerValue(token);
        if (!value) throw EInOutError(106);
        return *value;
    }
    // Lines ended by LF, and a last one without its line end.
    std::int64_t Lines() const {
        std::int64_t lines = 0;
        for (char c : data_) lines += c == '\n';
        return lines + (!data_.empty() && data_.back() != '\n' ? 1 : 0);
    }

private:
    static unsigned Code(char c) { return static_cast<unsigned char>(c); }
    std::string_view data_;
    std::size_t at_ = 0;
};

inline std::string Count(std::string_view bytes) {
    return "Počet žiakov... " + std::to_string(Cursor(bytes).Lines() / 5) + "\r\n\r\n";
}

// What the averages append, or their error's message.
inline std::string Averages(std::string_view bytes) {
    std::int64_t ages = 0, heights = 0, records = 0;
    try {
        for (Cursor file(bytes); !file.AtEnd(); ++records) {
            file.SkipLine();
            file.SkipLine();
            ages += file.ReadInteger();
            file.SkipLine();
            heights += file.ReadInteger();
            file.SkipLine();
            file.SkipLine();
        }
    } catch (const Error& e) {
        return e.what();
    }
    if (records == 0) return EDivByZero().what();
    return "Priemerný vek... " + std::to_string(ages / records) + "\r\n\r\nPriemerná výška... " +
           std::to_string(heights / records) + " cm\r\n\r\n";
}

// A name as the searches show it: UTF-8 when Qt's strict decoder takes it whole and it holds a
// byte above 127, else Windows-1250.
inline std::string NameText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(view);
    bool beyondAscii = false;
    for (char c : bytes) beyondAscii = beyondAscii || (c & 0x80) != 0;
    if (!utf8.hasError() && beyondAscii) return text.toStdString();
    // Windows-1250's upper half; the five bytes it leaves unassigned stand for themselves.
    static constexpr char16_t upperHalf[128] = {
        0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160,
        0x2039, 0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0,
        0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6,
        0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1,
        0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A,
        0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
        0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2,
        0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
        0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159,
        0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
    };
    QString decoded;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        decoded += QChar(byte < 0x80 ? char16_t{byte} : upperHalf[byte - 0x80]);
    }
    return decoded.toStdString();
}

// What a search appends, or its error's message: the earliest pupil of the greatest height above
// 0 (`taller`), or of the least height below 1000.
inline std::string Search(std::string_view bytes, bool taller) {
    std::int32_t best = taller ? 0 : 1000;
    std::string found;
    try {
        Cursor file(bytes);
        for (bool first = true; !file.AtEnd(); first = false) {
            std::string firstName = file.ReadText();
            file.SkipLine();
            const std::string surname = file.ReadText();
            file.SkipLine();
            file.ReadInteger();
            file.SkipLine();
            const std::int32_t height = file.ReadInteger();
            file.SkipLine();
            file.SkipLine();
            if (taller ? height > best : height < best) {
                best = height;
                // An editor's byte-order mark opens the file (its very first bytes), not the
                // first pupil's name.
                if (first && bytes.starts_with("\xEF\xBB\xBF")) firstName.erase(0, 3);
                found = (taller ? "Maximálna výška: " : "Minimálna výška: ") + NameText(firstName) +
                        " " + NameText(surname) + " " + std::to_string(height) + " cm\r\n";
            }
        }
    } catch (const Error& e) {
        return e.what();
    }
    return found + "\r\n";
}

}  // namespace ziaci::reference
