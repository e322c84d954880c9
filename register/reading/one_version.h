#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "file/byte_source.h"
#include "file/file_identity.h"
#include "system/clock.h"

// A statistic answers for one version of the pupil file, whatever another program does to the
// file while it is read.
namespace ziaci {

// Opens the file at `name` and reads it with `read`, which starts afresh each time, until one
// reading meets a file that did not change under it; that reading's outcome stands, an answer
// or an error. The outcome of a reading of a file that changed is dropped, whatever it was: an
// error met while another program wrote the file is that program's, not the file's. After a
// change, the file is read again once it has stood still for a tick of its clock, so that the
// answer is that of the version the writer leaves; a file that goes on changing for longer than
// the bound (10 s from the first change seen) gives EFileChanged.
//
// A reading begins only once the tick of the file system's clock that holds the file's last
// change has passed on `clock`, so that every change made while it reads shows in the file's
// times, except where the file is what `saved` (this program's last save, if given) describes:
// then it is read at once and its bytes tell whether it is still what was saved. The waits
// tell their progress; ECancelled, the user's, ends the reading at once.
void ReadOneVersion(const FileOpener& open, const QString& name, Clock& clock,
                    const SavedFile* saved, const std::function<void(ByteSource&)>& read);

// For tests: the bound on a file that goes on changing, in nanoseconds; 0 for the default.
void SetChangeBoundForTests(std::int64_t nanoseconds);

}  // namespace ziaci
