#include "TimeUtils.h"

#include <chrono>
#include <cstdlib>

namespace kavrel2048 {

int64_t TimeUtils::daysFromEpochSeconds(int64_t seconds) {
    int64_t hours = seconds / 3600;
    return hours / 24;
}

int64_t TimeUtils::getDaysFromBegining() {
    // KAVREL_FAKE_NOW (seconds since the epoch) lets tests and scripted runs pin the day.
    if (const char* fake = std::getenv("KAVREL_FAKE_NOW"))
        return daysFromEpochSeconds(std::strtoll(fake, nullptr, 10));
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return daysFromEpochSeconds(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace kavrel2048
