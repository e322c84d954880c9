#pragma once

#include <cstdint>
#include <optional>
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

// The sums of the ages and heights of the records taken, for the averages.
class AgeAndHeightSums {
public:
    [[gnu::always_inline]] void TakePlain(const PlainRecord& record) {
        atOnce_.Add(record.ageDigits, record.heightDigits);
    }
    // Takes ages and heights by their values: a record read line by line, the sums of records
    // read at once some other way, or of the records that follow.
    void Add(std::int64_t ages, std::int64_t heights) {
        age_ += ages;
        height_ += heights;
    }
    std::int64_t Age() { return age_ + atOnce_.Total(0); }
    std::int64_t Height() { return height_ + atOnce_.Total(1); }

private:
    DigitWordSums atOnce_;  // of records read at once
    std::int64_t age_ = 0;
    std::int64_t height_ = 0;
};

// The earliest record of the best height among those taken, for a search.
class BestHeight {
public:
    explicit BestHeight(const HeightSearch& search);

    [[gnu::always_inline]] void TakePlain(const PlainRecord& record) {
        // Plain heights are compared by their digit words, ordered as their values.
        const auto key = static_cast<std::int64_t>(DigitWordKey(record.heightDigits));
        if (taller_ ? key > key_ : key < key_) {
            key_ = key;
            best_.height = DigitWordValue(record.heightDigits);
            Hold(best_.firstName, record.firstName, record.offset);
            Hold(best_.surname, record.surname, record.offset + record.firstName.size());
            found_ = true;
        }
    }
    // Takes the record's names, if it is the best so far.
    void TakeExact(ExactRecord& record);
    void Add(BestHeight& later);

    bool Found() const { return found_; }
    ExactRecord& Best() { return best_; }
    // The best height's key (see HeightKey), and whether a greater one wins.
    std::int64_t Key() const { return key_; }
    bool Taller() const { return taller_; }

private:
    static void Hold(RecordName& name, std::string_view text, std::uint64_t offset) {
        name.text.assign(text);
        name.place.offset = offset;
        name.held = true;
    }
    bool Beats(std::int32_t height) const {
        return taller_ ? height > best_.height : height < best_.height;
    }

    bool taller_;
    bool found_ = false;
    std::int64_t key_;  // best_.height's HeightKey
    ExactRecord best_;
};

// What records give, taken in the file's order: their count and, for the averages, their
// sums or, for a search, the earliest record of the best height.
class Tally {
public:
    Tally() : Tally(nullptr) {}
    explicit Tally(const HeightSearch* search);

    template <bool WithNames>
    [[gnu::always_inline]] void TakePlain(const PlainRecord& record) {
        ++records_;
        ++atOnce_;
        if constexpr (WithNames) {
            best_->TakePlain(record);
        } else {
            sums_.TakePlain(record);
        }
    }
    void TakeExact(ExactRecord& record);
    // Takes `count` records read at once, of the given sums of ages and heights (for the
    // averages) or none of which beats the best (for a search).
    void TakePlainRun(std::int64_t count, std::int64_t ages, std::int64_t heights) {
        records_ += count;
        atOnce_ += count;
        sums_.Add(ages, heights);
    }
    // The search's best so far, if it is one.
    const BestHeight* Search() const { return best_ ? &*best_ : nullptr; }
    // Takes the tally of the records that follow those taken.
    void Add(Tally&& later);

    std::int64_t Records() const { return records_; }
    std::int64_t AgeSum() { return sums_.Age(); }
    std::int64_t HeightSum() { return sums_.Height(); }
    bool Found() const { return best_ && best_->Found(); }
    ExactRecord& Best() { return best_->Best(); }
    // How many records were read at once, for tests of the fast reading.
    std::int64_t AtOnce() const { return atOnce_; }

private:
    std::int64_t records_ = 0;
    std::int64_t atOnce_ = 0;
    AgeAndHeightSums sums_;
    std::optional<BestHeight> best_;  // for a search only
};

}  // namespace ziaci
