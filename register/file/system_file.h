#pragma once

#include <QString>
#include <memory>

#include "file/byte_source.h"

// Each system's side of OpenPupilFile, for it alone: the name, already checked, opened for
// shared reading with the system's error codes. One file a system.
namespace ziaci {

std::unique_ptr<ByteSource> OpenSystemFile(const QString& name);

}  // namespace ziaci
