/*
 * Keeps the best record of a search and merges the tallies of successive stretches of the file. A
 * height must strictly beat the best so far, so Add has to be called on the earlier tally with the
 * later one.
 */
#include "reading/tally.h"

#include <utility>

namespace ziaci {

BestHeight::BestHeight(const HeightSearch& search)
    : taller_(search.taller), key_(HeightKey(search.start)) {
    // The start must itself be beaten: searching for taller from 150, a height of 150 leaves
    // found_ false.
    best_.height = search.start;
}

void BestHeight::TakeExact(ExactRecord& record) {
    if (!Beats(record.height)) return;
    std::swap(best_, record);
    key_ = HeightKey(best_.height);
    found_ = true;
}

void BestHeight::Add(BestHeight& later) {
    // Equal heights go to the earlier record.
    if (!later.found_ || !Beats(later.best_.height)) return;
    best_ = std::move(later.best_);
    key_ = later.key_;
    found_ = true;
}

Tally::Tally(const HeightSearch* search) {
    if (search) best_.emplace(*search);
}

void Tally::TakeExact(ExactRecord& record) {
    ++records_;
    if (best_) {
        best_->TakeExact(record);
    } else {
        sums_.Add(record.age, record.height);
    }
}

void Tally::Add(Tally&& later) {
    records_ += later.records_;
    atOnce_ += later.atOnce_;
    sums_.Add(later.sums_.Age(), later.sums_.Height());
    if (best_ && later.best_) best_->Add(*later.best_);
}

}  // namespace ziaci
