// The day counter the result store files results under.
#pragma once

#include <cstdint>

namespace kavrel2048 {

class TimeUtils {
public:
    // Whole days since 1970-01-01 00:00 UTC (whole hours since then / 24).
    static int64_t getDaysFromBegining();
    static int64_t daysFromEpochSeconds(int64_t seconds);
};

}  // namespace kavrel2048
