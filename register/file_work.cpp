/*
 * Runs file work as a plain call, so its exceptions reach the caller directly.
 */
#include "file_work.h"

namespace ziaci {
namespace {

class Here final : public FileWork {
public:
    void Run(std::function<void()> work, Held) override { work(); }
};

}  // namespace

FileWork& OnThisThread() {
    static Here here;
    return here;
}

}  // namespace ziaci
