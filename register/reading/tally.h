#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reading/plain_digits.h"
#include "reading/plain_record.h"
#include "reading/pupil_file_reader.h"

// What the statistics take from the records they read, in the file's order, however each was
// read: in parts, at once or line by line.
namespace ziaci {

// A search for the best height: where it starts, and whether a greater or a smaller one wins.
struct HeightSearch {
    std::int32_t start;
    bool taller;
};

// A name as a search holds it: its bytes or, when too long to hold, where it lies in the file.
struct RecordName {
    std::string text;  // when held
    PupilFileReader::LinePlace place;
    bool held = true;
};

// One record read line by line; the names are read only for a search.
struct ExactRecord {
    RecordName firstName;
    RecordName surname;
    std::int32_t age = 0;
    std::int32_t height = 0;
};

// What records give, taken in the file's order: their count and the sums of their ages and
// heights or, for a search, the earliest record of the best height.
class Tally {
public:
    Tally() : Tally(nullptr) {}
    explicit Tally(const HeightSearch* search);

    template <bool WithNames>
    [[gnu::always_inline]] void TakePlain(const PlainRecord& record) {
        ++records_;
        ++atOnce_;
        if constexpr (!WithNames) {
            sums_.Add(record.ageDigits, record.heightDigits);
        } else {
            // Plain heights are compared by their digit words, ordered as their values.
            const auto key = static_cast<std::int64_t>(DigitWordKey(record.heightDigits));
            if (search_->taller ? key > bestKey_ : key < bestKey_) {
                bestKey_ = key;
                best_.height = DigitWordValue(record.heightDigits);
                Hold(best_.firstName, record.firstName, record.offset);
                Hold(best_.surname, record.surname, record.offset + record.firstName.size());
                found_ = true;
            }
        }
    }
    // Takes the record's names, if it is the best so far.
    void TakeExact(ExactRecord& record);
    // Takes the tally of the records that follow those taken.
    void Add(Tally&& later);

    std::int64_t Records() const { return records_; }
    std::int64_t AgeSum() { return ageSum_ + sums_.Total(0); }
    std::int64_t HeightSum() { return heightSum_ + sums_.Total(1); }
    bool Found() const { return found_; }
    ExactRecord& Best() { return best_; }
    // How many records were read at once, for tests of the fast reading.
    std::int64_t AtOnce() const { return atOnce_; }

private:
    static void Hold(RecordName& name, std::string_view text, std::uint64_t offset) {
        name.text.assign(text);
        name.place.offset = offset;
        name.held = true;
    }
    bool Beats(std::int32_t height) const {
        return search_->taller ? height > best_.height : height < best_.height;
    }

    const HeightSearch* search_;
    std::int64_t records_ = 0;
    std::int64_t atOnce_ = 0;
    DigitWordSums sums_;  // of records read at once
    std::int64_t ageSum_ = 0;
    std::int64_t heightSum_ = 0;
    bool found_ = false;
    std::int64_t bestKey_ = 0;  // best_.height's HeightKey
    ExactRecord best_;
};

}  // namespace ziaci
