#pragma once

#include <QString>

// What the tests do differently by system, in files of their own.
namespace ziaci::test {

// Another program's hold on a file, released when destroyed: `exclusive` as a save holds it,
// otherwise as a reader does.
class FileHold {
public:
    FileHold(const QString& name, bool exclusive);
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    ~FileHold();
    bool Held() const;

private:
    long long handle_;
};

// True under Wine, which cannot show everything a Windows desktop does.
bool UnderWine();

}  // namespace ziaci::test
