/*
 * Picks the user's message for an error number once, as the exception is built, and keeps the
 * number beside it.
 */
#include "errors.h"

namespace ziaci {
namespace {

std::string InOutMessage(int code) {
    switch (code) {
        case IoCode::FileNotFound:
            return "File not found";
        case IoCode::PathNotFound:
            return "Invalid filename";
        case IoCode::TooManyOpenFiles:
            return "Too many open files";
        case IoCode::AccessDenied:
            return "File access denied";
        case IoCode::ReadBeyondEnd:
            return "Read beyond end of file";
        case IoCode::DiskFull:
            return "Disk full";
        case IoCode::InvalidNumericInput:
            return "Invalid numeric input";
        // Numbers with no text of their own, such as SharingViolation, show as themselves: "I/O
        // error 32".
        default:
            return "I/O error " + std::to_string(code);
    }
}

}  // namespace

// The base is built before code_ is set, so the message must come from the parameter.
EInOutError::EInOutError(int code) : Error(InOutMessage(code)), code_(code) {}

}  // namespace ziaci
