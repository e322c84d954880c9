// The four statistics on arbitrary pupil files: no input crashes, hangs or reads out of bounds,
// every failure is one of the register's errors and appends nothing, and every statistic, with
// its record-at-once reading and its reading in parts on several threads, with each of the
// processor's marks, gives what the file's rules, read apart from the program, give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "pupil_register.h"
#include "reading/marked_buffer.h"
#include "reading/parallel_scan.h"
#include "reading/vector_target.h"
#include "reference_reading.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data + 3), size - 3);
    // The first bytes choose how much each read hands over, how long the buffer is (a few
    // blocks: small inputs meet every refill) and whether the statistics read the file in parts
    // on several threads, and how small: such an input then crosses many part boundaries.
    const std::size_t chunk = std::size_t{1} << (data[0] % 13);
    ziaci::MarkedBuffer::SetStepForTests(64 + data[1] % 256);
    // One input in eight, on two or three threads: handing a part to a thread costs more
    // than a small input takes to read.
    ziaci::parallel::SetPartSizeForTests((data[2] & 0xE0) == 0xE0 ? data[2] % 61 + 1 : 0,
                                         2 + data[2] % 2);
    // Half the inputs tell that a share of the file is not in memory: the parts then wait for
    // it to be read in order.
    const std::uint64_t inMemoryBelow =
        data[1] & 0x80 ? bytes->size() * ((data[0] >> 4) % 8) / 8 : UINT64_MAX;
    // And which of this processor's marks the reading makes: each must give the rules' answers.
    static const std::vector<ziaci::VectorTarget> targets = ziaci::TargetsOfThisProcessor();
    ziaci::UseVectorTargetForTests(targets[(data[2] >> 2) % targets.size()]);

    const std::pair<void (ziaci::PupilRegister::*)(), std::string> operations[] = {
        {&ziaci::PupilRegister::CountPupils, ziaci::reference::Count(*bytes)},
        {&ziaci::PupilRegister::AverageAgeAndHeight, ziaci::reference::Averages(*bytes)},
        {&ziaci::PupilRegister::FindTallest, ziaci::reference::Search(*bytes, true)},
        {&ziaci::PupilRegister::FindShortest, ziaci::reference::Search(*bytes, false)}};
    for (const auto& [operation, expected] : operations) {
        ziaci::InMemoryResults results;
        ziaci::PupilRegister one(results, ziaci::test::MemoryOpener(bytes, chunk, inMemoryBelow),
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
    ziaci::MarkedBuffer::SetStepForTests(0);
    ziaci::parallel::SetPartSizeForTests(0);
    ziaci::UseVectorTargetForTests(ziaci::ChosenTarget());
    return 0;
}
