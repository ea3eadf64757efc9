// One result: a score, its play time in whole minutes and a win count.
#pragma once

namespace kavrel2048 {

class ResultInfo {
public:
    ResultInfo(int score = 0, int time = 0, int winCount = 0) : score(score), time(time), winCount(winCount) {}
    int getScore() const { return score; }
    int getTime() const { return time; }
    int getWinCount() const { return winCount; }
    void setScore(int value) { score = value; }
    void setTime(int value) { time = value; }
    void setWinCount(int value) { winCount = value; }

private:
    int score;
    int time;
    int winCount;
};

}  // namespace kavrel2048
