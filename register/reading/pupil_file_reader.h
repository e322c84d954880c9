#pragma once

#include <cstdint>
#include <string>

#include "file/byte_source.h"
#include "reading/marked_buffer.h"

namespace ziaci {

// The pupil file's rules, read from an open file one line or one value at a time:
// - the file ends at its first Ctrl+Z (byte 26): nothing at or after it is read;
// - a line ends at LF, CR LF counting as one line end; a lone CR ends nothing, and no CR is
//   part of a line's text;
// - an integer passes over every byte of code 32 or less, across lines, and is then the bytes
//   above 32 that follow, at most 32 of them, read as an integer text (EInOutError 106 when
//   they are none); 0 when the file ends first.
// The reader's bytes come through a marked buffer of fixed size, so memory does not grow with
// the file; the record-at-once reading (plain_record.h) shares it and moves the reader on.
class PupilFileReader {
public:
    // Reads `file` from byte `offset` on, marking as asked for a record-at-once reading beside.
    explicit PupilFileReader(ByteSource& file, std::uint64_t offset = 0,
                             MarkedBuffer::Marks marks = MarkedBuffer::Marks::None,
                             SharedReading shared = {});

    // True when nothing remains before the end. Consumes nothing.
    bool AtEnd() { return !HasByte(); }
    // Consumes up to and including the next line end; does nothing at the end.
    void SkipLine();
    // Consumes the blanks before an integer and the integer.
    std::int32_t ReadInteger();
    // The bytes up to the next line end, which stays unread; CR bytes are left out.
    std::string ReadText();

    // Where a line lies in the file: its first byte and how many bytes it has before its end,
    // and how many of them are not CRs (the length of its text).
    struct LinePlace {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::uint64_t textLength = 0;
    };
    // The same into `text` when the line has at most `keep` bytes; a longer one leaves `text`
    // empty and can be read again with ReadLineAgain. Returns where the line lies.
    LinePlace ReadText(std::string& text, std::size_t keep);

    // Does SkipLine until AtEnd and returns how many lines that took.
    std::int64_t SkipAllLines();

    // The offset of the next byte to read, and the buffer the reader reads from.
    std::uint64_t Offset() const { return at_; }
    MarkedBuffer& Buffer() { return buffer_; }
    // Moves on to `offset`, from the read position to the end of the bytes held.
    void SkipTo(std::uint64_t offset) { at_ = offset; }

private:
    // The bytes held from the read position on; none at the end.
    std::size_t Held(std::size_t want = 1) { return buffer_.Hold(at_, want); }
    bool HasByte() { return at_ < buffer_.HeldEnd() || Held() > 0; }

    MarkedBuffer buffer_;
    std::uint64_t at_;
};

// A line that ReadText did not keep, read again from `file` into `text`, CR bytes left out,
// reporting its progress; false, without reading, when its text is longer than `limit` bytes.
bool ReadLineAgain(ByteSource& file, const PupilFileReader::LinePlace& line, std::size_t limit,
                   std::string& text);

}  // namespace ziaci
