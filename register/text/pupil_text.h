#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>
#include <span>

// Text as the pupil file holds it: Windows-1250 bytes, read up to the first end-of-file mark.
namespace ziaci {

// Readers take this byte as the end of the file.
constexpr char EndOfFileMark = 0x1A;

// `text` in the file's code page; no value when it holds a character the code page lacks, or
// the end-of-file mark, which would hide everything after it from every reader.
std::optional<QByteArray> EncodeForPupilFile(QStringView text);

// The same for text as a Qt document holds it, where a paragraph or line separator (U+2029,
// U+2028) ends a line, written as CR LF, except those at the offsets `joins` (ascending), which
// only break a long line for display and are dropped. One pass, into `bytes`, whose room it
// reuses: an area of a million pupils is saved at every "Pridaj", and the pages of a fresh
// array of tens of megabytes cost more to fault in than the encoding. False where `text` holds
// what the file cannot, `bytes` then undefined.
bool EncodeDocumentForPupilFile(QStringView raw, std::span<const int> joins, QByteArray& bytes);

}  // namespace ziaci
