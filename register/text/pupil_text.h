#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

// Text as the pupil file holds it: Windows-1250 bytes, read up to the first end-of-file mark.
namespace ziaci {

// Readers take this byte as the end of the file.
constexpr char EndOfFileMark = 0x1A;

// `text` in the file's code page; no value when it holds a character the code page lacks, or
// the end-of-file mark, which would hide everything after it from every reader.
std::optional<QByteArray> EncodeForPupilFile(QStringView text);

}  // namespace ziaci
