#include "BinaryRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace testsupport {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> emulatorCommand() {
    std::vector<std::string> words;
    const char* value = std::getenv("KAVREL_TEST_EMULATOR");
    std::istringstream in(value ? value : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

pid_t startGame(const std::vector<std::string>& args, const std::string& scratch, const Env& env,
                const std::string& input, const std::string& cwd) {
    std::string outPath = scratch + "stdout.txt", errPath = scratch + "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open(input.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The game opens addresses with $BROWSER; only a test that means it gets one.
        unsetenv("BROWSER");
        for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        // A game built for another processor runs under its emulator
        // (qemu-user) where the kernel does not start it by itself.
        std::vector<std::string> copy = emulatorCommand();
        copy.push_back(KAVREL_BINARY);
        copy.insert(copy.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Exit code 2 stays 2, while a child ended by SIGTERM (15) gives 143.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

RunResult runGame(const std::vector<std::string>& args, const std::string& scratch, const Env& env,
                  const std::string& input, const std::string& cwd) {
    pid_t pid = startGame(args, scratch, env, input, cwd);
    RunResult result;
    int status = 0;
    // When the fork or the wait fails, the result keeps its code of -1 and empty output.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.code = exitCodeOf(status);
    result.out = readFile(scratch + "stdout.txt");
    result.err = readFile(scratch + "stderr.txt");
    return result;
}

const char* const kReturningPlayer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>KEY_COMPLETE_GAME</key><true/></dict></plist>\n";

int tileCount(const Board& b) {
    int n = 0;
    for (const auto& row : b)
        for (int v : row) n += v != 0;
    return n;
}

std::string boardText(const Board& b) {
    std::string s;
    for (const auto& row : b) {
        for (int v : row) s += std::to_string(v) + " ";
        s += "/ ";
    }
    return s;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

namespace {

// One line of the board slid toward index 0; a tile made by a merge does
// not merge again in the same move.
std::array<int, 4> slideLine(const std::array<int, 4>& line, int& gained) {
    std::array<int, 4> out{};
    int n = 0;
    bool lastMerged = false;
    for (int v : line) {
        if (v == 0) continue;
        // 2 2 4 0 becomes 4 4 0 0 with 4 gained: the 4 just made is barred from taking the next 4.
        // 4 4 4 4 becomes 8 8 0 0 with 16 gained. Empty cells are skipped before this test, so 2 0
        // 2 0 merges as well.
        if (n > 0 && out[n - 1] == v && !lastMerged) {
            out[n - 1] = 2 * v;
            gained += 2 * v;
            lastMerged = true;
        } else {
            out[n++] = v;
            lastMerged = false;
        }
    }
    return out;
}

}  // namespace

// Each line is read starting from the edge the tiles move to, so one slideLine serves all four
// directions, and is written back by the same mapping. `gained` starts at 0 and adds up over the
// four lines; a direction with another name gives an empty board.
Board slide(const Board& b, const std::string& direction, int& gained) {
    Board out{};
    gained = 0;
    for (int i = 0; i < 4; ++i) {
        std::array<int, 4> line{};
        for (int k = 0; k < 4; ++k) {
            if (direction == "left") line[k] = b[i][k];
            if (direction == "right") line[k] = b[i][3 - k];
            if (direction == "up") line[k] = b[k][i];
            if (direction == "down") line[k] = b[3 - k][i];
        }
        line = slideLine(line, gained);
        for (int k = 0; k < 4; ++k) {
            if (direction == "left") out[i][k] = line[k];
            if (direction == "right") out[i][3 - k] = line[k];
            if (direction == "up") out[k][i] = line[k];
            if (direction == "down") out[3 - k][i] = line[k];
        }
    }
    return out;
}

// The counter gives each script its own name, so a test can write several and run them in any
// order.
std::string BinaryFixture::scriptFile(const std::string& script) {
    std::string path = scratch("script-" + std::to_string(runs_++) + ".txt");
    writeFile(path, script);
    return path;
}

RunResult BinaryFixture::run(const std::vector<std::string>& args, const Env& env,
                             const std::string& input) const {
    return runGame(args, scratch_.path(), env, input);
}

rapidjson::Document BinaryFixture::stateAt(const std::string& path, const std::string& label) const {
    rapidjson::Document doc;
    std::string text = readFile(path);
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << label << ": " << text;
    // An empty object lets the caller go on to HasMember checks after the failure is recorded. A
    // missing file ends up here too, since empty text is not JSON.
    if (doc.HasParseError()) doc.SetObject();
    return doc;
}

#ifdef KAVREL_SERVER_BINARY

bool FeedbackServer::start(const std::string& db, std::string* problem) {
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    db_ = db;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output before both original descriptors are
    // closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // Its request log must not keep the test's output pipe open should it outlive us.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Port 0 lets the system choose a free port, which is why it has to be read back from the
    // output.
    std::vector<std::string> args = {KAVREL_SERVER_BINARY, "--db", "sqlite:" + db, "--listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, KAVREL_SERVER_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end open, fgets would not see the end of the output if
    // the server died silently.
    close(pipeFds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return fail("could not start " + std::string(KAVREL_SERVER_BINARY));
    }
    stdout_ = fdopen(pipeFds[0], "r");
    if (!stdout_) {
        close(pipeFds[0]);
        return fail("its standard output cannot be read");
    }
    char line[128] = {0};
    if (!fgets(line, sizeof(line), stdout_)) return fail("server printed nothing");
    if (sscanf(line, "listening on 127.0.0.1:%d", &port_) != 1) return fail(line);
    return true;
}

std::string FeedbackServer::records() const {
    std::string command = std::string(KAVREL_SERVER_BINARY) + " --db 'sqlite:" + db_ + "' export feedback";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return std::string();
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), out)) > 0;) text.append(buffer, n);
    pclose(out);
    return text;
}

FeedbackServer::~FeedbackServer() {
    // The check matters because kill with -1 would signal every process this user may signal. The
    // pipe is closed only after the child has gone, so its last output still has a reader.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_) fclose(stdout_);
}

#endif  // KAVREL_SERVER_BINARY

}  // namespace testsupport
