// The four statistics on arbitrary pupil files: no input crashes, hangs or reads out of bounds,
// every failure is one of the register's errors, and the count is the file's lines over five.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "errors.h"
#include "pupil_register.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    ziaci::MemoryText area;
    ziaci::PupilRegister reg(area, ziaci::test::MemoryOpener(bytes, 4096), QStringLiteral("fuzz"));

    const std::string data0 = bytes->substr(0, bytes->find('\x1A'));
    std::int64_t lines = 0;
    for (char c : data0) lines += c == '\n';
    lines += !data0.empty() && data0.back() != '\n' ? 1 : 0;
    reg.CountPupils();
    if (area.Text() != QStringLiteral("Počet žiakov... ") + QString::number(lines / 5) +
                           QStringLiteral("\r\n\r\n")) {
        std::abort();
    }

    for (void (ziaci::PupilRegister::*operation)() :
         {&ziaci::PupilRegister::AverageAgeAndHeight, &ziaci::PupilRegister::FindTallest,
          &ziaci::PupilRegister::FindShortest}) {
        const qsizetype before = area.Text().size();
        try {
            (reg.*operation)();
        } catch (const ziaci::Error&) {
            if (area.Text().size() != before) std::abort();  // a failure appends nothing
        }
    }
    return 0;
}
