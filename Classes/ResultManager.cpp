/*
 * Stores one entry per day, keyed by the day number as decimal text, and derives five running
 * records from those entries. Loading walks the entries once and feeds each into the records whose
 * period covers it. Saving a result changes today's entry, queues the whole map for writing and
 * then updates the records in memory, so they need no reload. Both paths use updateData, which
 * adds up wins and keeps the highest score.
 */
#include "ResultManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TimeUtils.h"
#include "engine/core/Log.h"
#include "engine/core/Saturate.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Plist.h"

namespace kavrel2048 {
namespace {
const char* const kFileName = "kavrel2048.sav";
}  // namespace

ResultManager* ResultManager::getInstance() {
    return engine::Singleton<ResultManager>::get([](ResultManager& m) { m.initialize(); });
}

std::string ResultManager::filePath() {
    return engine::FileUtils::getInstance()->writableFilePath(kFileName);
}

// The next game over rewrites the file with what could be read, so a file
// that could not be read is moved out of the way first: the history in it
// can still be mended by hand.
void ResultManager::keepDamagedFile(const std::string& path) {
    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        engine::logWarning("ResultManager: '%s' is damaged, moved to '%s'", path.c_str(), aside.c_str());
    } else {
        engine::logWarning("ResultManager: '%s' is damaged and cannot be moved aside (%s)", path.c_str(),
                           std::strerror(errno));
    }
}

void ResultManager::updateData(ResultInfo* record, int score, int time, int winCount) {
    // The counts come from a file the player can edit.
    record->setWinCount(engine::saturatingAdd(record->getWinCount(), winCount));
    // Score and time change together, so the time belongs to the best score. A tie keeps the
    // earlier one: after 500 in 3 minutes, another 500 in 2 minutes leaves the time at 3.
    if (record->getScore() < score) {
        record->setScore(score);
        record->setTime(time);
    }
}

void ResultManager::initialize() {
    KAVREL_LOG_CALL();
    bestCurrentDay = std::make_unique<ResultInfo>(0, 0, 0);
    bestCurrentWeek = std::make_unique<ResultInfo>(0, 0, 0);
    bestCurrentMonth = std::make_unique<ResultInfo>(0, 0, 0);
    bestCurrentYear = std::make_unique<ResultInfo>(0, 0, 0);
    bestAllTime = std::make_unique<ResultInfo>(0, 0, 0);

    dayResults = engine::ValueMap();
    dayResults.reserve(10);
    // A game over's write may still be on its way; read what it wrote.
    engine::FileWriter::instance().finish();
    bool damaged = false;
    engine::ValueMap stored =
        engine::FileUtils::getInstance()->getValueMapFromWritableFile(kFileName, &damaged);
    // Moved aside only after the read, which needs the file in its place. Entries that could still
    // be read are used below.
    if (damaged) keepDamagedFile(filePath());
    if (!stored.empty()) dayResults = std::move(stored);
    engine::log("Map save size = %d", static_cast<int>(dayResults.size()));

    int64_t today = TimeUtils::getDaysFromBegining();
    for (const auto& entry : dayResults) {
        // A key that is not a number gives 0, and one out of range is clamped to the nearest
        // int64_t limit.
        int64_t day = std::strtoll(entry.first.c_str(), nullptr, 10);
        if (entry.second.getType() != engine::Value::Type::Map) continue;
        const engine::ValueMap& values = entry.second.asValueMap();
        if (values.empty()) continue;
        auto read = [&](const char* key) {
            auto it = values.find(key);
            return it == values.end() ? 0 : it->second.asInt();
        };
        int score = read("score"), time = read("time"), winCount = read("winCount");
        // Saturating because of such clamped keys: subtracting the smallest int64_t from today
        // would overflow.
        int64_t d = engine::saturatingSub(today, day);
        // A day in the future, as after the clock was set back, counts for no record, not even all
        // time, but its entry stays in the map and is written back.
        if (d < 0) continue;
        // The periods nest, so each test is made only inside the longer one. A result 8 days old
        // counts for month, year and all time but not the week; one 400 days old counts for all
        // time only.
        if (d <= 365) {
            updateData(bestCurrentYear.get(), score, time, winCount);
            if (d <= 30) {
                updateData(bestCurrentMonth.get(), score, time, winCount);
                if (d <= 7) {
                    updateData(bestCurrentWeek.get(), score, time, winCount);
                    if (d == 0) updateData(bestCurrentDay.get(), score, time, winCount);
                }
            }
        }
        updateData(bestAllTime.get(), score, time, winCount);
    }
}

void ResultManager::saveAndUpdate(const ResultInfo& result) {
    KAVREL_LOG_CALL();
    std::string key = std::to_string(TimeUtils::getDaysFromBegining());
    auto it = dayResults.find(key);
    // A value of another type is replaced as well, because asValueMap below needs a map.
    if (it == dayResults.end() || it->second.getType() != engine::Value::Type::Map) {
        engine::ValueMap fresh;
        fresh["score"] = 0;
        fresh["time"] = 0;
        fresh["winCount"] = 0;
        dayResults[key] = fresh;
    }
    engine::ValueMap& entry = dayResults[key].asValueMap();
    entry["winCount"] = engine::saturatingAdd(entry["winCount"].asInt(), result.getWinCount());
    // Must run before the updateData calls at the end: they raise bestCurrentDay to at least this
    // score, and the test could then no longer succeed.
    if (bestCurrentDay->getScore() < result.getScore()) {
        entry["score"] = result.getScore();
        entry["time"] = result.getTime();
    }
    std::string path = filePath();
    engine::log("path = %s", path.c_str());
    // Written behind the frame; a quit waits for it.
    engine::FileWriter::instance().replace(path, engine::serializePlist(dayResults));

    for (ResultInfo* record : {bestAllTime.get(), bestCurrentYear.get(), bestCurrentMonth.get(),
                               bestCurrentWeek.get(), bestCurrentDay.get()})
        updateData(record, result.getScore(), result.getTime(), result.getWinCount());
}

}  // namespace kavrel2048
