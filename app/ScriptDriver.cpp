#include "app/ScriptDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/events/InputRouter.h"
#include "engine/files/AtomicFile.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"

namespace app {
namespace {

// Numbers always come before words, so the tokens after the name split at a fixed place: {4, 0}
// for drag means tokens 1 to 4 are numbers and nothing follows.
struct Shape {
    size_t numbers;  // leading numeric arguments
    size_t words;    // then free words
};

// A new command needs a row here and a branch in execute as well: execute does nothing and reports
// success for a name it has no branch for.
const std::map<std::string, Shape>& shapes() {
    static const std::map<std::string, Shape> table = {
        {"wait", {1, 0}},       {"swipe", {0, 1}},      {"drag", {4, 0}},   {"tap", {2, 0}},
        {"tap-node", {0, 1}},   {"key", {0, 1}},        {"resize", {2, 0}}, {"background", {0, 0}},
        {"foreground", {0, 0}}, {"screenshot", {0, 1}}, {"state", {0, 1}},  {"quit", {0, 0}},
        {"type", {0, 1}},
    };
    return table;
}

// strtod stops at the first character it cannot use, so end has to reach the terminator: "12px"
// fails, "1e3" gives 1000. Empty text would pass that test, hence the separate check, and isfinite
// turns away "inf" and "nan", which strtod accepts. out is written even when the answer is false.
bool parseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(out);
}

std::string lineError(int line, const std::string& what) {
    return "script:" + std::to_string(line) + ": " + what;
}

// Topmost visible node with that name: the last one in draw order.
void findTopmost(engine::Node* node, const std::string& name, engine::Node*& found) {
    // A hidden node hides its whole subtree, so the walk does not go below it.
    if (!node->isVisible()) return;
    const auto& kids = node->getChildren();
    // Follows the draw order: children with a negative z, the node itself, then the other
    // children. Each match overwrites found, so the last one drawn wins. The first loop ends at
    // the first child that is not negative, which relies on the children being sorted by z.
    size_t i = 0;
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) findTopmost(kids[i], name, found);
    if (node->getName() == name) found = node;
    for (; i < kids.size(); ++i) findTopmost(kids[i], name, found);
}

bool writeAllTo(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each round goes on from done. An interrupted
        // call is repeated; a result of 0 counts as failure, or the loop could spin without
        // progress.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A file is replaced atomically; a pipe, a terminal or another device is
// written to as it is, since replacing it would only put a plain file where
// the reader is waiting. /dev/stdout and /dev/stderr are our own streams, so
// their text follows what was already written there.
bool writeState(const std::string& path, const std::string& json) {
    if (path == "-" || path == "/dev/stdout") {
        std::cout << json << std::flush;
        return static_cast<bool>(std::cout);
    }
    if (path == "/dev/stderr") {
        std::cerr << json << std::flush;
        return static_cast<bool>(std::cerr);
    }
    struct stat st {};
    // stat fails for a path that does not exist yet, so a new file takes the atomic route below,
    // like a regular one.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // O_NOCTTY keeps a terminal opened here from becoming the controlling one. Opening a named
        // pipe this way blocks until somebody reads from it.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = writeAllTo(fd, json);
        // close comes first in the condition so that the descriptor is released after a failed
        // write too; an error from close itself also counts as failure.
        return ::close(fd) == 0 && ok;
    }
    return engine::writeFileAtomically(path, json);
}

}  // namespace

// Commands are appended to out, which is not cleared; after a false answer it still holds those
// parsed before the bad line.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // The comment is cut off before the line is split, so no argument can contain "#", not
        // even the text of type. A line left blank is skipped but still counted, which keeps the
        // reported numbers right.
        size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> tokens;
        for (std::string t; words >> t;) tokens.push_back(t);
        if (tokens.empty()) continue;
        ScriptCommand command;
        command.line = lineNo;
        command.name = tokens[0];
        if (command.name == "type") {
            // The text is the rest of the line after one space, spaces included.
            size_t start = raw.find("type") + 4;
            // For "  type  hi" the word is found at 2, start becomes 6 and then 7, and the text is
            // " hi" with its second space kept.
            if (start < raw.size() && (raw[start] == ' ' || raw[start] == '\t')) ++start;
            std::string typed = start < raw.size() ? raw.substr(start) : "";
            while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n')) typed.pop_back();
            if (typed.empty()) {
                error = lineError(lineNo, "type needs the text to type");
                return false;
            }
            command.args.push_back(typed);
            out.push_back(std::move(command));
            continue;
        }
        auto shape = shapes().find(command.name);
        if (shape == shapes().end()) {
            error = lineError(lineNo, "unknown command \"" + command.name + "\"");
            return false;
        }
        size_t expected = shape->second.numbers + shape->second.words;
        // tokens[0] is the name, hence the minus one: "wait 1 2" has three tokens, so two
        // arguments where one is expected.
        if (tokens.size() - 1 != expected) {
            error = lineError(lineNo, command.name + " takes " + std::to_string(expected) + " argument" +
                                          (expected == 1 ? "" : "s"));
            return false;
        }
        for (size_t i = 1; i <= shape->second.numbers; ++i) {
            double v;
            if (!parseNumber(tokens[i], v)) {
                error = lineError(lineNo, "\"" + tokens[i] + "\" is not a number");
                return false;
            }
            command.numbers.push_back(v);
        }
        for (size_t i = 1 + shape->second.numbers; i < tokens.size(); ++i) command.args.push_back(tokens[i]);

        // The count check above guarantees that numbers[0] exists. The same holds for args[0] in
        // the swipe check.
        if (command.name == "wait" && (command.numbers[0] < 0 || command.numbers[0] > 86400)) {
            error = lineError(lineNo, "wait wants seconds from 0 to 86400");
            return false;
        }
        if (command.name == "swipe") {
            const std::string& d = command.args[0];
            if (d != "left" && d != "right" && d != "up" && d != "down") {
                error = lineError(lineNo, "swipe is left, right, up or down, not \"" + d + "\"");
                return false;
            }
        }
        if (command.name == "resize") {
            // Whole values within these bounds pass unchanged through the cast to int in execute.
            for (double v : command.numbers)
                if (v < 64 || v > 16384 || v != std::floor(v)) {
                    error = lineError(lineNo, "resize wants whole pixel sizes from 64 to 16384");
                    return false;
                }
        }
        out.push_back(std::move(command));
    }
    return true;
}

// Stops at the first command that fails; the effects of earlier ones remain. execute gives only
// the reason and the line is put in front here. Commands after a quit are not carried out, and the
// answer is still true.
bool ScriptDriver::run(const std::vector<ScriptCommand>& commands, std::string& error) {
    for (const ScriptCommand& command : commands) {
        if (!execute(command, error)) {
            error = lineError(command.line, error);
            return false;
        }
        if (quit_) break;
    }
    return true;
}

bool ScriptDriver::execute(const ScriptCommand& c, std::string& error) {
    engine::InputRouter* input = engine::Director::getInstance()->getInputRouter();
    const auto& n = c.numbers;
    // Only wait calls host_.advance, so a script has to wait between steps that need frames to
    // pass.
    if (c.name == "wait") {
        host_.advance(n[0]);
    } else if (c.name == "swipe") {
        input->swipe(c.args[0]);
    } else if (c.name == "tap") {
        engine::Vec2 p(static_cast<float>(n[0]), static_cast<float>(n[1]));
        input->touchDown(0, p);
        input->touchUp(0, p);
    } else if (c.name == "drag") {
        engine::Vec2 from(static_cast<float>(n[0]), static_cast<float>(n[1]));
        engine::Vec2 to(static_cast<float>(n[2]), static_cast<float>(n[3]));
        input->touchDown(0, from);
        // Five even steps, the last one on the target itself: from (0,0) to (100,50) the moves are
        // (20,10), (40,20), (60,30), (80,40) and (100,50), then the release.
        for (int i = 1; i <= 5; ++i) input->touchMove(0, from + (to - from) * (i / 5.f));
        input->touchUp(0, to);
    } else if (c.name == "tap-node") {
        engine::Node* found = nullptr;
        if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene())
            findTopmost(scene, c.args[0], found);
        if (!found) {
            error = "no visible node named \"" + c.args[0] + "\"";
            return false;
        }
        engine::Size size = found->getContentSize();
        // The point is given in the node's own space, so a 200 by 80 node is touched at its local
        // (100,40). The touch goes to that place through the router and not to the node directly.
        engine::Vec2 centre = found->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
        input->touchDown(0, centre);
        input->touchUp(0, centre);
    } else if (c.name == "key") {
        const engine::KeyPress press = engine::KeyPress::parse(c.args[0]);
        // The comma expression gives both branches a bool: without a key callback the press goes
        // straight to the router and does not ask to quit.
        if (host_.key ? host_.key(press) : (input->key(press), false)) quit_ = true;
    } else if (c.name == "resize") {
        host_.resize(static_cast<int>(n[0]), static_cast<int>(n[1]));
    } else if (c.name == "background") {
        host_.background();
    } else if (c.name == "foreground") {
        host_.foreground();
    } else if (c.name == "screenshot") {
        if (!host_.screenshot(c.args[0])) {
            error = "cannot write the screenshot " + c.args[0];
            return false;
        }
    } else if (c.name == "state") {
        if (!writeState(c.args[0], host_.state())) {
            error = "cannot write the state to " + c.args[0];
            return false;
        }
    } else if (c.name == "type") {
        if (!input->textHandler) {
            error = "no text field is being edited";
            return false;
        }
        input->textHandler(c.args[0]);
    } else if (c.name == "quit") {
        quit_ = true;
    }
    return true;
}

}  // namespace app
