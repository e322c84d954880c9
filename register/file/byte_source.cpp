#include "file/byte_source.h"

#include <QList>

#include "errors.h"
#include "file/system_file.h"

namespace ziaci {
namespace {

// A longer name fills the field of 260 characters, with its closing zero, that the reader of
// the pupil file keeps.
constexpr qsizetype MaxNameLength = 259;

}  // namespace

std::unique_ptr<ByteSource> OpenPupilFile(const QString& name) {
    // An empty name stands for the standard input, which a windowed program does not have.
    if (name.isEmpty()) throw EInOutError(IoCode::InvalidHandle);
    if (name.toUcs4().size() > MaxNameLength) throw EInOutError(IoCode::NameTooLong);
    return OpenSystemFile(name);
}

}  // namespace ziaci
