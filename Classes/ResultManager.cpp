#include "ResultManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TimeUtils.h"
#include "engine/core/Log.h"
#include "engine/core/Saturate.h"
#include "engine/files/AtomicFile.h"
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
    days.clear();
    compact = false;
    // A game over's write may still be on its way; read what it wrote.
    engine::FileWriter::instance().finish();
    const int64_t today = TimeUtils::getDaysFromBegining();
    std::string bytes;
    if (engine::readWholeFile(filePath(), bytes) && scanDayResults(bytes, days)) {
        compact = true;
        engine::log("Map save size = %d", static_cast<int>(days.size()));
        // Integers as the general reader gives them to the records.
        auto asInt = [](int64_t v) { return engine::Value(v).asInt(); };
        for (const DayRecord& day : days)
            count(today, std::strtoll(day.key.c_str(), nullptr, 10), asInt(day.score), asInt(day.time),
                  asInt(day.winCount));
        return;
    }
    days.clear();
    dayResults.reserve(10);
    bool damaged = false;
    engine::ValueMap stored =
        engine::FileUtils::getInstance()->getValueMapFromWritableFile(kFileName, &damaged);
    if (damaged) keepDamagedFile(filePath());
    if (!stored.empty()) dayResults = std::move(stored);
    engine::log("Map save size = %d", static_cast<int>(dayResults.size()));
    // Nothing (or nothing readable) stored: the days start anew in our own layout.
    compact = dayResults.empty();

    for (const auto& entry : dayResults) {
        int64_t day = std::strtoll(entry.first.c_str(), nullptr, 10);
        if (entry.second.getType() != engine::Value::Type::Map) continue;
        const engine::ValueMap& values = entry.second.asValueMap();
        if (values.empty()) continue;
        auto read = [&](const char* key) {
            auto it = values.find(key);
            return it == values.end() ? 0 : it->second.asInt();
        };
        count(today, day, read("score"), read("time"), read("winCount"));
    }
}

void ResultManager::count(int64_t today, int64_t day, int score, int time, int winCount) {
    int64_t d = engine::saturatingSub(today, day);
    if (d < 0) return;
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

void ResultManager::saveAndUpdate(const ResultInfo& result) {
    KAVREL_LOG_CALL();
    std::string key = std::to_string(TimeUtils::getDaysFromBegining());
    std::string path = filePath();
    engine::log("path = %s", path.c_str());
    // Written behind the frame; a quit waits for it.
    if (compact) {
        saveCompact(key, result);
        engine::FileWriter::instance().replace(path, writeDayResults(days));
    } else {
        saveMap(key, result);
        engine::FileWriter::instance().replace(path, engine::serializePlist(dayResults));
    }
    for (ResultInfo* record : {bestAllTime.get(), bestCurrentYear.get(), bestCurrentMonth.get(),
                               bestCurrentWeek.get(), bestCurrentDay.get()})
        updateData(record, result.getScore(), result.getTime(), result.getWinCount());
}

void ResultManager::saveCompact(const std::string& key, const ResultInfo& result) {
    auto at = std::lower_bound(days.begin(), days.end(), key,
                               [](const DayRecord& day, const std::string& k) { return day.key < k; });
    if (at == days.end() || at->key != key) {
        DayRecord fresh;
        fresh.key = key;
        at = days.insert(at, std::move(fresh));
    }
    // As the map does it: the stored count as an int, then a saturating add.
    at->winCount = engine::saturatingAdd(engine::Value(at->winCount).asInt(), result.getWinCount());
    if (bestCurrentDay->getScore() < result.getScore()) {
        at->score = result.getScore();
        at->time = result.getTime();
    }
}

void ResultManager::saveMap(const std::string& key, const ResultInfo& result) {
    auto it = dayResults.find(key);
    if (it == dayResults.end() || it->second.getType() != engine::Value::Type::Map) {
        engine::ValueMap fresh;
        fresh["score"] = 0;
        fresh["time"] = 0;
        fresh["winCount"] = 0;
        dayResults[key] = fresh;
    }
    engine::ValueMap& entry = dayResults[key].asValueMap();
    entry["winCount"] = engine::saturatingAdd(entry["winCount"].asInt(), result.getWinCount());
    if (bestCurrentDay->getScore() < result.getScore()) {
        entry["score"] = result.getScore();
        entry["time"] = result.getTime();
    }
}

}  // namespace kavrel2048
