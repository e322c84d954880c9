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

// A folder that takes no new file while this lives: a folder of mode 0555 for an ordinary
// user, an immutable one for root, who writes any other. False from Made() where the system
// cannot make one for this user (Wine, run as root here, writes any folder).
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path);
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    ~UnwritableFolder();
    bool Made() const { return made_; }

private:
    QString path_;
    bool made_ = false;
};

// True under Wine, which cannot show everything a Windows desktop does.
bool UnderWine();

}  // namespace ziaci::test
