// Memory and start-up of the real game binary next to a bare SDL2 program
// (kavrel_floor), as printed figures and ratios. Each run starts the program
// in a window on SDL's dummy video driver with the software renderer, reads
// the "First frame drawn N ms" line it logs, waits until it has gone idle
// (the game has left the splash for the play scene by then), then reads the
// resident set (steady) and its high-water mark (peak) from /proc and ends it
// with SIGTERM. Figures are medians over the runs. Nothing is asserted.
// "playing RSS" is the largest resident set seen while a script plays a game
// by keys until it is over (the script runs as fast as its frames draw).
//
// usage: kavrel_footprint GAME FLOOR [runs] [WxH ...]
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    bool ok = false;
    double firstFrameMs = 0;
    double steadyMb = 0;
    double peakMb = 0;
    double busiestMb = 0;  // the largest resident set seen after the first frame
};

long statusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t len = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':')
            return std::atol(line.c_str() + len + 1);
    return -1;
}

long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; fields are counted after its closing parenthesis.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// Runs argv until it is idle after its first frame; measures; ends it.
Sample measure(const std::vector<std::string>& argv) {
    Sample sample;
    int out[2];
    if (pipe(out) != 0) return sample;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return sample;
    if (pid == 0) {
        dup2(out[1], STDERR_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    // Reads output on the side so a chatty program never blocks on a full pipe.
    double firstFrame = -1;
    // A play script marks its start and end with a state report on stdout.
    std::atomic<int> reports{0};
    std::atomic<bool> over{false};  // the played game has ended: the score screen is not play
    std::thread reader([&] {
        FILE* f = fdopen(out[0], "r");
        char line[4096];
        while (f && std::fgets(line, sizeof line, f)) {
            const char* hit = std::strstr(line, "First frame drawn ");
            double ms = 0;
            if (hit && firstFrame < 0 && std::sscanf(hit, "First frame drawn %lf ms", &ms) == 1)
                firstFrame = ms;
            if (std::strncmp(line, "    \"scenes\": [", 15) == 0) ++reports;
            if (std::strstr(line, "Analytics: GameOver")) over = true;
        }
        if (f) std::fclose(f);
    });
    // Idle: at most one clock tick of CPU in half a second, after the first frame.
    long last = -1;
    int quiet = 0;
    long busiest = 0;
    auto lastTick = started;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        // Fine while a game is being played, so its highest resident set is seen.
        const bool playing = reports == 1 && !over;
        std::this_thread::sleep_for(std::chrono::milliseconds(playing ? 5 : 100));
        if (playing) busiest = std::max(busiest, statusKb(pid, "VmRSS"));
        if (std::chrono::steady_clock::now() - lastTick < std::chrono::milliseconds(100)) continue;
        lastTick = std::chrono::steady_clock::now();
        long ticks = cpuTicks(pid);
        if (ticks < 0) break;  // it exited
        quiet = firstFrame >= 0 && last >= 0 && ticks - last <= 1 ? quiet + 1 : 0;
        if (quiet == 5) break;
        if (quiet == 0) last = ticks;
    }
    long rss = statusKb(pid, "VmRSS"), hwm = statusKb(pid, "VmHWM");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    sample.ok = quiet == 5 && rss > 0 && hwm > 0 && firstFrame >= 0;
    sample.firstFrameMs = firstFrame;
    sample.steadyMb = rss / 1024.0;
    sample.peakMb = hwm / 1024.0;
    sample.busiestMb = busiest / 1024.0;
    return sample;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
    double firstFrameMs, steadyMb, peakMb, busiestMb;
    int good;
};

Figures medianOf(const std::vector<std::string>& argv, int runs) {
    std::vector<double> ff, steady, peak, busiest;
    for (int i = 0; i < runs; ++i) {
        Sample s = measure(argv);
        if (!s.ok) continue;
        ff.push_back(s.firstFrameMs);
        steady.push_back(s.steadyMb);
        peak.push_back(s.peakMb);
        busiest.push_back(s.busiestMb);
    }
    return Figures{median(ff), median(steady), median(peak), median(busiest), static_cast<int>(ff.size())};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kavrel_footprint GAME FLOOR [runs] [WxH ...]\n");
        return 2;
    }
    const std::string game = argv[1], floor = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<std::string> sizes;
    for (int i = 4; i < argc; ++i) sizes.push_back(argv[i]);
    if (sizes.empty()) sizes = {"432x768", "1080x1920"};

    char dirTemplate[] = "/tmp/kavrel-footprint-XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    {
        // Waiting lets the splash hand over to the play scene before the game goes idle.
        std::ofstream script(dir + "/wait.txt");
        script << "wait 3\n";
        // A game played by keys for a while: tiles slide, merge and pop,
        // the score and the best change, the game is saved.
        std::ofstream play(dir + "/play.txt");
        play << "wait 3\nstate -\n";
        const char* keys[] = {"left", "down", "right", "down"};
        for (int i = 0; i < 2000; ++i) play << "key " << keys[i % 4] << "\nwait 0.25\n";
        play << "state -\n";
    }
    std::printf("footprint: median of %d runs, window on the dummy video driver, software renderer\n", runs);
    std::printf("%-10s %-18s %10s %10s %8s\n", "size", "figure", "game", "floor", "ratio");
    for (const std::string& size : sizes) {
        // --verbose: the first-frame line is a debug line.
        const std::vector<std::string> gameArgs = {
            game, "--verbose",  "--renderer",  "software", "--size",
            size, "--data-dir", dir + "/data", "--script", dir + "/wait.txt"};
        // The first start is not counted: it leaves the tutorial behind and warms the file cache.
        measure(gameArgs);
        // Each play starts from that: no game in progress, so a new one is played.
        std::system(("rm -rf '" + dir + "/start' && cp -a '" + dir + "/data' '" + dir + "/start'").c_str());
        Figures g = medianOf(gameArgs, runs);
        Figures f = medianOf({floor, size}, runs);
        if (g.good == 0 || f.good == 0) {
            std::printf("%-10s no usable run (game %d, floor %d)\n", size.c_str(), g.good, f.good);
            continue;
        }
        auto row = [&](const char* what, double a, double b) {
            std::printf("%-10s %-18s %10.1f %10.1f %8.2f\n", size.c_str(), what, a, b, b > 0 ? a / b : 0.0);
        };
        row("steady RSS (MB)", g.steadyMb, f.steadyMb);
        row("peak RSS (MB)", g.peakMb, f.peakMb);
        row("first frame (ms)", g.firstFrameMs, f.firstFrameMs);
        std::vector<std::string> playArgs = gameArgs;
        playArgs.back() = dir + "/play.txt";
        playArgs[7] = dir + "/play";
        playArgs.insert(playArgs.end() - 2, {"--seed", "7"});
        std::vector<double> playing;
        for (int i = 0; i < runs; ++i) {
            std::system(
                ("rm -rf '" + dir + "/play' && cp -a '" + dir + "/start' '" + dir + "/play'").c_str());
            Sample s = measure(playArgs);
            if (s.ok && s.busiestMb > 0) playing.push_back(s.busiestMb);
        }
        Figures p{0, 0, 0, median(playing), static_cast<int>(playing.size())};
        if (p.good > 0 && p.busiestMb > 0)
            std::printf("%-10s %-18s %10.1f %10s %8s\n", size.c_str(), "playing RSS (MB)", p.busiestMb, "",
                        "");
        std::printf("%-10s %-18s %10.2f %10.2f\n", size.c_str(), "peak / steady", g.peakMb / g.steadyMb,
                    f.peakMb / f.steadyMb);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
