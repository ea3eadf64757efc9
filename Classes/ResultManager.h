// Keeps the best result of every day on which a game ended in
// "kavrel2048.sav", and the best results of today, the last week, month and
// year, and all time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DayResultFile.h"
#include "ResultInfo.h"
#include "engine/core/Singleton.h"
#include "engine/core/Value.h"

namespace kavrel2048 {

class ResultManager {
public:
    static ResultManager* getInstance();

    void saveAndUpdate(const ResultInfo& result);
    const ResultInfo& getBestCurrentDay() const { return *bestCurrentDay; }
    const ResultInfo& getBestCurrentWeek() const { return *bestCurrentWeek; }
    const ResultInfo& getBestCurrentMonth() const { return *bestCurrentMonth; }
    const ResultInfo& getBestCurrentYear() const { return *bestCurrentYear; }
    const ResultInfo& getBestAllTime() const { return *bestAllTime; }

    // Loads the file and builds the five records; getInstance runs it once.
    // Public so a test can load a prepared file into a fresh store.
    void initialize();
    static std::string filePath();

private:
    friend class engine::Singleton<ResultManager>;
    ResultManager() = default;
    void updateData(ResultInfo* record, int score, int time, int winCount);
    void saveCompact(const std::string& key, const ResultInfo& result);
    void saveMap(const std::string& key, const ResultInfo& result);
    void count(int64_t today, int64_t day, int score, int time, int winCount);
    static void keepDamagedFile(const std::string& path);

    // The days as our own writer laid them out (the common case, read and
    // written without a value map), or, for a file in any other shape, the
    // general map: one of the two is in use, as `compact` says.
    bool compact = false;
    std::vector<DayRecord> days;
    engine::ValueMap dayResults;
    std::unique_ptr<ResultInfo> bestCurrentDay;
    std::unique_ptr<ResultInfo> bestCurrentWeek;
    std::unique_ptr<ResultInfo> bestCurrentMonth;
    std::unique_ptr<ResultInfo> bestCurrentYear;
    std::unique_ptr<ResultInfo> bestAllTime;
};

}  // namespace kavrel2048
