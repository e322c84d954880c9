#pragma once

#include <QString>
#include <functional>

#include "file/byte_source.h"
#include "system/clock.h"

// A statistic answers for one version of the pupil file, whatever another program does to the
// file while it is read.
namespace ziaci {

// Opens the file at `name` and reads it with `read`, which starts afresh each time, until one
// reading meets a file that did not change under it; that reading's outcome stands, an answer
// or an error. The outcome of a reading of a file that changed is dropped, whatever it was: an
// error met while another program wrote the file is that program's, not the file's. After a
// second change, throws EFileChanged. A reading begins only once the tick of the file system's
// clock that holds the file's last change has passed on `clock`, so that every change made
// while it reads shows in the file's times. ECancelled, the user's, ends it at once.
void ReadOneVersion(const FileOpener& open, const QString& name, Clock& clock,
                    const std::function<void(ByteSource&)>& read);

}  // namespace ziaci
