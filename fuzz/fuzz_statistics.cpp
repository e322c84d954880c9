// The four statistics on arbitrary pupil files: no input crashes, hangs or reads out of bounds,
// every failure is one of the register's errors, the count is the file's lines over five, and
// the averages and the one-pass searches, with their record-at-once reading and their reading
// in parts on several threads, give what the file's rules, read apart from the program, give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "errors.h"
#include "parallel_scan.h"
#include "pupil_register.h"
#include "reference_reading.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    // With the first byte's top bit set the file is the input over and over, past two buffers,
    // so that small inputs meet every refill of the record-at-once reading.
    if (size > 0 && (data[0] & 0x80) != 0) {
        const std::string once = *bytes;
        while (bytes->size() < 2 * 128 * 1024 + 5000) *bytes += once;
    }
    // The second byte chooses whether the statistics read the file in parts on several
    // threads, and how small the parts are: every input then crosses many part boundaries.
    const std::size_t partSize = size > 1 && (data[1] & 0x80) != 0 ? data[1] % 61 + 1 : 0;
    ziaci::parallel::SetPartSizeForTests(partSize);

    ziaci::MemoryText area;
    ziaci::PupilRegister reg(area, ziaci::test::MemoryOpener(bytes, 4096), QStringLiteral("fuzz"));
    reg.CountPupils();
    if (area.Text().toStdString() != ziaci::reference::Count(*bytes)) std::abort();

    // The first byte chooses how much each read hands over, so that records meet the ends of
    // the buffer everywhere.
    const std::size_t chunk = size > 0 ? std::size_t{1} << (data[0] % 13) : 1;
    if (bytes->size() > size && chunk < 4096) return 0;  // slow, and shown by shorter files
    const std::pair<void (ziaci::PupilRegister::*)(), std::string> operations[] = {
        {&ziaci::PupilRegister::AverageAgeAndHeight, ziaci::reference::Averages(*bytes)},
        {&ziaci::PupilRegister::FindTallest, ziaci::reference::Search(*bytes, true)},
        {&ziaci::PupilRegister::FindShortest, ziaci::reference::Search(*bytes, false)}};
    for (const auto& [operation, expected] : operations) {
        ziaci::MemoryText results;
        ziaci::PupilRegister one(results, ziaci::test::MemoryOpener(bytes, chunk),
                                 QStringLiteral("fuzz"));
        std::string got;
        try {
            (one.*operation)();
            got = results.Text().toStdString();
        } catch (const ziaci::Error& e) {
            if (!results.Text().isEmpty()) std::abort();  // a failure appends nothing
            got = e.what();
        }
        if (got != expected) {
            std::fprintf(stderr, "got:      %s\nexpected: %s\n", got.c_str(), expected.c_str());
            std::abort();
        }
    }
    return 0;
}
