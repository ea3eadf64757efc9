// The day results file as our own writer lays it out, read and written
// without building a value map: a player of many years has tens of thousands
// of days in it, and the whole file is read at every start.
//
// The file is a plist dict of day numbers, each a dict of exactly the
// integers "score", "time" and "winCount". scanDayResults() takes only the
// exact layout serializePlist() gives such a map and answers false for
// anything else (another writer's spacing, a comment, an extra key, a day
// that is not a dict), so that the general plist reader decides those;
// writeDayResults() gives the very bytes serializePlist() would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel2048 {

struct DayRecord {
    std::string key;  // the day number as written: digits, maybe a minus
    int64_t score = 0;
    int64_t time = 0;
    int64_t winCount = 0;
};

// Days in the file's order, which is the keys' byte order.
bool scanDayResults(std::string_view xml, std::vector<DayRecord>& out);
std::string writeDayResults(const std::vector<DayRecord>& days);

}  // namespace kavrel2048
