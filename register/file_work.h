#pragma once

#include <functional>

// Where the register's file work runs. A file system that stops answering (a share whose server
// has gone, a stopped FUSE driver) holds whichever thread asks it for as long as it is gone; the
// window runs the work off its own thread, so that it stays drawn and the user can give up.
namespace ziaci {

class FileWork {
public:
    virtual ~FileWork() = default;

    // What the user's cancel does to work that the file system holds.
    enum class Held {
        // A reading: the caller goes on at once, the work left to end on its own, its outcome
        // dropped.
        Left,
        // A save, which cannot be taken back half-way: the caller waits for its end.
        Awaited,
    };

    // Runs `work`, telling its progress and taking the user's cancel as the thread's file work
    // does (see progress.h), and returns once it has ended, throwing what it threw, or ECancelled
    // once the user stopped it. Work that may be left owns all it uses (by value, or shared):
    // it may outlive the caller.
    virtual void Run(std::function<void()> work, Held held) = 0;
};

// On the caller's thread, as tests, benchmarks and other tools run it.
FileWork& OnThisThread();

}  // namespace ziaci
