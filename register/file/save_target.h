#pragma once

#include <QString>
#include <memory>
#include <string_view>

#include "errors.h"
#include "file/file_identity.h"

// What a save needs of the file system, one implementation a system. The order of the steps
// and what a failure of each means are stated once, in WritePupilFile; the rules of where a
// save may go live in each system's OpenSaveTarget.
namespace ziaci {

class SaveTarget {
public:
    virtual ~SaveTarget() = default;
    // Holds the file now at the name for the rest of the save, so that no reader or save of
    // another copy of the program has it meanwhile; false when no file is there. Throws the
    // refusal when the file there cannot be held or is no regular file.
    virtual bool HoldExisting() = 0;
    // Removes what killed saves left in the folder; what a running save holds stays.
    virtual void RemoveStaleTemporaries() = 0;
    // Makes the file of the new contents in the folder, with the owner and rights that the
    // held file had, or a new file's; throws the refusal when the folder takes none.
    virtual void CreateTemporary() = 0;
    // Writes `bytes` there, telling the progress, and puts them on the disk; false when not
    // every byte got there.
    virtual bool WriteDurably(std::string_view bytes) = 0;
    // Puts the new file in place of the old one in one step, or throws the refusal with the
    // old file as it was.
    virtual void Replace() = 0;
    // The identity of the file now at the name, which this save put there.
    virtual FileIdentity Identity() = 0;
};

// The save of `name`, its path looked at step by step as the system will follow it; throws
// `refused` where no save may go, before anything is held or written.
std::unique_ptr<SaveTarget> OpenSaveTarget(const QString& name, const EFCreateError& refused);

}  // namespace ziaci
