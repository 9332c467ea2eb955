#include "scheduler/week_mask.h"

bool WeekMask::IsMondayToFriday() const {
    const flags_t& flags = GetFlags();
    return flags.size() == 7 && !flags[0] && flags[1] && flags[2] && flags[3] && flags[4] && flags[5] &&
           !flags[6];
}

std::vector<int32_t> WeekMask::ToIndexVector() const {
    std::vector<int32_t> indexes;
    const flags_t& flags = GetFlags();
    for (size_t index = 0; index < flags.size(); ++index) {
        if (flags[index]) {
            indexes.push_back(static_cast<int32_t>(index));
        }
    }
    return indexes;
}
