/*
 * Gathers what records yield, either sums of ages and heights or the best record of a search, and
 * joins the tallies of consecutive parts in file order.
 */
#include "reading/tally.h"

#include <utility>

namespace ziaci {

Tally::Tally(const HeightSearch* search) : search_(search) {
    if (search) {
        best_.height = search->start;
        bestKey_ = HeightKey(search->start);
    }
}

void Tally::TakeExact(ExactRecord& record) {
    ++records_;
    if (!search_) {
        ageSum_ += record.age;
        heightSum_ += record.height;
    } else if (Beats(record.height)) {
        // The caller gets the former best back in `record`, to be overwritten by its next reading.
        std::swap(best_, record);
        bestKey_ = HeightKey(best_.height);
        found_ = true;
    }
}

void Tally::Add(Tally&& later) {
    records_ += later.records_;
    atOnce_ += later.atOnce_;
    // Through AgeSum(), since ageSum_ alone lacks the records read at once.
    ageSum_ += later.AgeSum();
    heightSum_ += later.HeightSum();
    // Equal heights go to the earlier record.
    if (search_ && later.found_ && Beats(later.best_.height)) {
        best_ = std::move(later.best_);
        bestKey_ = later.bestKey_;
        found_ = true;
    }
}

}  // namespace ziaci
