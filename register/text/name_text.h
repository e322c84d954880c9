#pragma once

#include <QString>
#include <QStringDecoder>
#include <functional>
#include <optional>
#include <string_view>

// A reported pupil's name as text. The program writes names in Windows-1250, but a class list
// typed in an editor is often saved as UTF-8, and its names should read as typed.
namespace ziaci {

// The UTF-8 byte-order mark, which editors may put at a file's very start.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// True when `bytes` are valid UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF)
// holding at least one multi-byte sequence. Windows-1250 letters above 127 practically never
// fall into exact lead and continuation runs, so the program's own names are never taken so.
// Tells `checked`, if given, how many bytes it has checked, after each mebibyte or so.
bool IsUtf8Name(std::string_view bytes, const std::function<void(std::size_t)>& checked = {});

// Decodes a name's bytes, handed over in consecutive parts, as UTF-8 when the whole name
// `IsUtf8Name`, else as Windows-1250; `checked` follows that check.
class NameDecoder {
public:
    explicit NameDecoder(std::string_view wholeName,
                         const std::function<void(std::size_t)>& checked = {});
    void AppendTo(QString& text, std::string_view part);

private:
    std::optional<QStringDecoder> utf8_;  // keeps a sequence split between parts; none: 1250
};

}  // namespace ziaci
