// One result: a score, its play time in whole minutes and a win count.
#pragma once

namespace kavrel2048 {

class ResultInfo {
public:
    ResultInfo(int score = 0, int time = 0, int winCount = 0)
        : score_(score), time_(time), winCount_(winCount) {}
    int getScore() const { return score_; }
    int getTime() const { return time_; }
    int getWinCount() const { return winCount_; }
    void setScore(int value) { score_ = value; }
    void setTime(int value) { time_ = value; }
    void setWinCount(int value) { winCount_ = value; }

private:
    int score_;
    int time_;
    int winCount_;
};

}  // namespace kavrel2048
