#include "app/AutoplayBench.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "MoveAdvisor.h"
#include "engine/files/AtomicFile.h"
#include "solver/Search.h"

namespace app {

using kavrel2048::Board;
using kavrel2048::Direction;

namespace {

const Direction kDirections[] = {Direction::Left, Direction::Right, Direction::Up, Direction::Down};

char letterOf(Direction d) {
    switch (d) {
        case Direction::Left:
            return 'L';
        case Direction::Right:
            return 'R';
        case Direction::Up:
            return 'U';
        case Direction::Down:
            break;
    }
    return 'D';
}

solver::SpawnRules spawnRules(const std::string& rules) {
    return rules == "standard" ? solver::SpawnRules::standard() : solver::SpawnRules::game();
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The searching thread's own processor time: what the search costs on one
// core, whatever else the machine runs meanwhile.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What a child sends for one game: its log line, then its move times (wall
// clock, then processor time).
std::string message(unsigned index, const PlayedGame& game) {
    std::string out = "G " + std::to_string(index) + " " + logLine(game) + "\n";
    out += "T " + std::to_string(index);
    for (float ms : game.msPerMove) out += " " + number(ms);
    out += "\nC " + std::to_string(index);
    for (float ms : game.cpuMsPerMove) out += " " + number(ms);
    out += "\n";
    return out;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct Results {
    std::map<unsigned, std::string> lines;  // by game index, for the log in seed order
    std::map<unsigned, int> maxTiles;
    std::vector<double> scores;
    std::vector<float> times;
    std::vector<float> cpuTimes;
};

void takeLine(const std::string& line, Results& results) {
    std::istringstream in(line);
    char kind = 0;
    unsigned index = 0;
    in >> kind >> index;
    if (kind == 'G') {
        std::string json = line.substr(line.find('{'));
        results.lines[index] = json;
        const char* score = std::strstr(json.c_str(), "\"score\": ");
        const char* tile = std::strstr(json.c_str(), "\"maxTile\": ");
        if (score) results.scores.push_back(std::atof(score + 9));
        if (tile) results.maxTiles[index] = std::atoi(tile + 11);
        std::fprintf(stderr, "game %u of the bench: %s\n", index, json.c_str());
    } else if (kind == 'T' || kind == 'C') {
        std::vector<float>& into = kind == 'T' ? results.times : results.cpuTimes;
        for (float ms; in >> ms;) into.push_back(ms);
    }
}

void printTable(const Options& o, Results& r) {
    const bool standard = o.rules == "standard";
    std::printf("autoplay bench: %d games from seed %u, %s rules (a 4 in %s), %s ms a move, %d at once, %s\n",
                o.games, o.seed, standard ? "standard" : "the game's own", standard ? "1/10" : "21/101",
                number(o.thinkMs).c_str(), o.jobs,
                o.evaluation == "network" ? "the trained network if it loads" : "the hand-built evaluation");
    const int tiles[] = {2048, 4096, 8192, 16384, 32768};
    const char* aims[] = {standard ? "-" : "100", "-", standard ? "100" : "-", standard ? "97" : "-",
                          standard ? "66" : "-"};
    std::printf("%-14s", "reached");
    for (int t : tiles) std::printf("%9d", t);
    std::printf("\n%-14s", "games (%)");
    for (int t : tiles) {
        int n = 0;
        for (const auto& [index, tile] : r.maxTiles) n += tile >= t;
        std::printf("%9.1f", r.maxTiles.empty() ? 0.0 : 100.0 * n / static_cast<double>(r.maxTiles.size()));
    }
    std::printf("\n%-14s", "aim (%)");
    for (const char* a : aims) std::printf("%9s", a);
    double mean = 0;
    for (double s : r.scores) mean += s;
    if (!r.scores.empty()) mean /= static_cast<double>(r.scores.size());
    std::printf("\nmean score    %.0f%s\n", mean, standard ? " (aim: at least 600000)" : "");
    std::printf("ms per move   median %s, p99 %s (aim: median at most 2, p99 at most 20)\n",
                number(percentile(r.times, 0.5)).c_str(), number(percentile(r.times, 0.99)).c_str());
    std::printf("cpu ms a move median %s, p99 %s (the search's own processor time)\n",
                number(percentile(r.cpuTimes, 0.5)).c_str(), number(percentile(r.cpuTimes, 0.99)).c_str());
}

void runChild(const Options& o, unsigned first, unsigned step, int fd) {
    for (unsigned k = first; k < static_cast<unsigned>(o.games); k += step) {
        PlayedGame game = playGame(o.seed + k, o.rules, o.thinkMs, o.evaluation == "network");
        if (!writeAll(fd, message(k, game))) break;
    }
    close(fd);
}

}  // namespace

bool spawnTile(Board& board, const std::string& rules, const std::function<int()>& random) {
    if (rules != "standard") return board.spawn(random).has_value();
    int empty[16];
    int n = 0;
    for (int i = 0; i < 16; ++i)
        if (board.cells[i / 4][i % 4] == 0) empty[n++] = i;
    if (n == 0) return false;
    int cell = empty[random() % n];
    board.cells[cell / 4][cell % 4] = random() % 10 == 0 ? 4 : 2;
    return true;
}

PlayedGame playGame(unsigned seed, const std::string& rules, double thinkMs, bool network) {
    PlayedGame game;
    game.seed = seed;
    std::srand(seed);
    Board board;
    spawnTile(board, rules, std::rand);
    spawnTile(board, rules, std::rand);
    const solver::SpawnRules odds = spawnRules(rules);
    solver::Searcher searcher(odds, solver::defaultEvaluation(),
                              network ? &solver::sharedNetwork(odds.network()) : nullptr);
    solver::SearchLimits limits;
    limits.thinkMs = thinkMs;
    for (;;) {
        const double cpuStart = threadCpuMs();
        auto start = std::chrono::steady_clock::now();
        solver::SearchResult found = searcher.bestMove(kavrel2048::bitsOf(board), limits);
        auto end = std::chrono::steady_clock::now();
        const double cpuMs = threadCpuMs() - cpuStart;
        // The solver's own board may disagree past the largest tile it
        // holds; the game's board decides what is a move.
        Direction d = found.move ? kavrel2048::directionOf(*found.move) : Direction::Left;
        if (!board.canSlide(d)) {
            auto legal = std::find_if(std::begin(kDirections), std::end(kDirections),
                                      [&board](Direction x) { return board.canSlide(x); });
            if (legal == std::end(kDirections)) break;
            d = *legal;
        }
        game.msPerMove.push_back(std::chrono::duration<float, std::milli>(end - start).count());
        game.cpuMsPerMove.push_back(static_cast<float>(cpuMs));
        board.clearMerged();
        board.slide(d);
        game.moves += letterOf(d);
        spawnTile(board, rules, std::rand);
    }
    game.score = board.score;
    for (const auto& row : board.cells)
        for (int v : row) game.maxTile = std::max(game.maxTile, v);
    return game;
}

float percentile(std::vector<float>& values, double p) {
    if (values.empty()) return 0.f;
    std::sort(values.begin(), values.end());
    auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

std::string logLine(const PlayedGame& game) {
    std::vector<float> times = game.msPerMove;
    float median = percentile(times, 0.5);
    float p99 = percentile(times, 0.99);
    return "{\"seed\": " + std::to_string(game.seed) + ", \"moves\": \"" + game.moves +
           "\", \"score\": " + std::to_string(game.score) + ", \"maxTile\": " + std::to_string(game.maxTile) +
           ", \"msPerMove\": {\"median\": " + number(median) + ", \"p99\": " + number(p99) + "}}";
}

int runAutoplayBench(const Options& o) {
    solver::setNetworkDirectory(o.resources.empty() ? findResources("") : o.resources);
    const unsigned jobs = static_cast<unsigned>(std::min(o.jobs, o.games));
    std::vector<pollfd> pipes;
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (unsigned j = 0; j < jobs; ++j) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("kavrel2048: pipe");
            return 1;
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("kavrel2048: fork");
            return 1;
        }
        if (pid == 0) {
            close(fds[0]);
            for (const pollfd& other : pipes) close(other.fd);
            runChild(o, j, jobs, fds[1]);
            _exit(0);
        }
        close(fds[1]);
        children.push_back(pid);
        pipes.push_back({fds[0], POLLIN, 0});
    }

    Results results;
    std::vector<std::string> pending(pipes.size());
    size_t open = pipes.size();
    while (open > 0) {
        if (poll(pipes.data(), pipes.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("kavrel2048: poll");
            break;
        }
        for (size_t i = 0; i < pipes.size(); ++i) {
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(pipes[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open;
                continue;
            }
            pending[i].append(buf, static_cast<size_t>(n));
            for (size_t end; (end = pending[i].find('\n')) != std::string::npos;) {
                takeLine(pending[i].substr(0, end), results);
                pending[i].erase(0, end + 1);
            }
        }
    }
    bool childFailed = false;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        childFailed = childFailed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }

    std::string log;
    for (const auto& [index, line] : results.lines) log += line + "\n";
    if (!engine::writeFileAtomically(o.logPath, log)) {
        std::fprintf(stderr, "kavrel2048: cannot write the log '%s'\n", o.logPath.c_str());
        return 1;
    }
    printTable(o, results);
    if (childFailed || results.lines.size() != static_cast<size_t>(o.games)) {
        std::fprintf(stderr, "kavrel2048: %zu of %d games finished\n", results.lines.size(), o.games);
        return 1;
    }
    return 0;
}

}  // namespace app
