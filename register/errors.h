#pragma once

#include <stdexcept>
#include <string>

// Every failure of the register is one of these exceptions, thrown where the fault is found.
// The message is UTF-8 text ready to show to the user; the window shows it in one place.
namespace ziaci {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A typed value that the register cannot take.
class EConvertError : public Error {
public:
    using Error::Error;
};

// Opening or reading the pupil file; the message is chosen by the code.
class EInOutError : public Error {
public:
    explicit EInOutError(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

class EDivByZero : public Error {
public:
    EDivByZero() : Error("Division by zero") {}
};

// The pupil file could not be created or replaced.
class EFCreateError : public Error {
public:
    using Error::Error;
};

// The pupil file could not be written whole.
class EWriteError : public Error {
public:
    using Error::Error;
};

// A result too large to be held and shown.
class EResultTooLarge : public Error {
public:
    using Error::Error;
};

// A paste into the results area larger than the memory free can take.
class EPasteTooLarge : public Error {
public:
    using Error::Error;
};

// Another program kept changing the pupil file while a statistic read it, so that no answer
// would be that of one version of the file.
class EFileChanged : public Error {
public:
    EFileChanged()
        : Error(
              "The pupil file kept changing while it was read; try again when no other "
              "program is writing it") {}
};

// The user stopped the operation; nothing to show.
class ECancelled : public Error {
public:
    ECancelled() : Error("Cancelled") {}
};

// Codes of EInOutError. The first group is the conditions users meet; other system errors
// are carried as SystemCodeBase + errno, so that a POSIX number (EIO is 5) never reads as
// one of the conditions above.
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int SharingViolation = 32;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
inline constexpr int NameTooLong = 206;
inline constexpr int SystemCodeBase = 1000;
}  // namespace IoCode

}  // namespace ziaci
