#include "app/StateReport.h"

#include <cxxabi.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

#include "BaseDialog.h"
#include "BaseNode.h"
#include "DialogManager.h"
#include "FacebookHandler.h"
#include "FriendInfo.h"
#include "FriendManager.h"
#include "OrientationManager.h"
#include "PlayAssistant.h"
#include "PlayServiceHandler.h"
#include "PlaySession.h"
#include "PlayTarget.h"
#include "app/SessionRecorder.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "engine/ui/PageView.h"

namespace app {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// JSON has no NaN or infinities; the writer would refuse them and leave the
// key without a value.
void writeNumber(Writer& w, double d) {
    if (std::isfinite(d))
        w.Double(d);
    else
        w.Null();
}

void writeSize(Writer& w, const char* key, const engine::Size& size) {
    w.Key(key);
    w.StartObject();
    w.Key("width");
    writeNumber(w, size.width);
    w.Key("height");
    writeNumber(w, size.height);
    w.EndObject();
}

// A null list gives an empty array, so the key is there either way. The explicit length keeps a
// string whole even if it has a zero byte inside.
void writeStrings(Writer& w, const char* key, const std::vector<std::string>* list) {
    w.Key(key);
    w.StartArray();
    if (list)
        for (const std::string& s : *list) w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    w.EndArray();
}

const kavrel2048::PlayTarget* findPlayScene() {
    const auto& stack = engine::Director::getInstance()->getSceneStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (auto* screen = dynamic_cast<kavrel2048::BaseNode*>((*it)->getChildByName("MainScene")))
            if (const kavrel2048::PlayTarget* play = screen->playTarget()) return play;
    }
    return nullptr;
}

void writeGame(Writer& w, const kavrel2048::PlayTarget* play) {
    w.Key("game");
    if (!play) {
        w.Null();
        return;
    }
    const kavrel2048::PlaySession& game = play->playSession();
    w.StartObject();
    w.Key("board");
    w.StartArray();
    for (const auto& row : game.board.cells) {
        w.StartArray();
        for (int v : row) w.Int(v);
        w.EndArray();
    }
    w.EndArray();
    w.Key("score");
    w.Int(game.board.score);
    w.Key("bestScore");
    w.Int(game.best);
    w.Key("goal");
    w.Int(game.board.goal);
    w.Key("winCount");
    w.Int(game.winCount);
    w.Key("playTime");
    writeNumber(w, game.playTime);
    w.Key("isGameOver");
    w.Bool(game.over);
    w.Key("isWon");
    w.Bool(game.won);
    w.Key("isRunning");
    w.Bool(play->isMoving());
    const kavrel2048::PlayAssistant* assistant = kavrel2048::PlayAssistant::of(play->playView());
    w.Key("hint");
    if (assistant && assistant->hint())
        w.String(kavrel2048::nameOf(*assistant->hint()));
    else
        w.Null();
    w.Key("autoplay");
    w.Bool(assistant && assistant->isAutoplaying());
    w.EndObject();
}

// A parent is listed before its children, so an outer PageView comes before one nested in it.
// Visibility is not tested: hidden views are listed too.
void collectPages(engine::Node* node, std::vector<int>& out) {
    if (auto* pages = dynamic_cast<engine::ui::PageView*>(node)) out.push_back(pages->getCurrentPageIndex());
    for (engine::Node* child : node->getChildren()) collectPages(child, out);
}

void writeValue(Writer& w, const engine::Value& v) {
    switch (v.getType()) {
        case engine::Value::Type::Boolean:
            w.Bool(v.asBool());
            break;
        case engine::Value::Type::Integer:
            w.Int64(v.asInt64());
            break;
        case engine::Value::Type::Real:
            writeNumber(w, v.asDouble());
            break;
        case engine::Value::Type::String: {
            const std::string s = v.asString();
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            break;
        }
        // Types without a case above, such as maps, still need a value here, since the caller has
        // already written the key.
        default:
            w.Null();
            break;
    }
}

void writeSettings(Writer& w) {
    w.Key("settings");
    w.StartObject();
    const engine::ValueMap& values = engine::Settings::getInstance()->values();
    // Sorting makes the order of the keys independent of how ValueMap iterates, so reports can be
    // compared as text.
    std::vector<std::string> keys;
    for (const auto& entry : values) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        w.Key(key.c_str());
        writeValue(w, values.at(key));
    }
    w.EndObject();
}

void writeHttp(Writer& w, const SessionRecorder* recorded) {
    w.Key("http");
    w.StartArray();
    // Gives the loop a list to refer to when there is no recorder; both sides of the choice are
    // then references and nothing is copied.
    static const std::vector<HttpRecord> kNone;
    for (const HttpRecord& r : recorded ? recorded->httpRecords() : kNone) {
        w.StartObject();
        w.Key("method");
        w.String(engine::toString(r.method));
        w.Key("url");
        w.String(r.url.c_str());
        w.Key("tag");
        w.String(r.tag.c_str());
        // The status key is left out for a request that is still open or ended without a reply, so
        // a reader has to test for the key and not for 0.
        if (r.answered) {
            w.Key("status");
            w.Int64(r.statusCode);
        }
        w.EndObject();
    }
    w.EndArray();
}

void writeSocial(Writer& w) {
    auto* facebook = kavrel2048::FacebookHandler::getInstance();
    w.Key("social");
    w.StartObject();
    w.Key("loggedIn");
    w.Bool(facebook->isLogin());
    w.Key("meId");
    // A local string, so that the pointer and the length passed below belong to the same object.
    std::string me = facebook->getMeId();
    w.String(me.c_str(), static_cast<rapidjson::SizeType>(me.size()));
    w.Key("friends");
    w.StartArray();
    for (const kavrel2048::FriendInfo* info : kavrel2048::FriendManager::getInstance()->getFriends()) {
        w.StartObject();
        w.Key("id");
        w.String(info->getId().c_str(), static_cast<rapidjson::SizeType>(info->getId().size()));
        w.Key("name");
        w.String(info->getName().c_str(), static_cast<rapidjson::SizeType>(info->getName().size()));
        w.Key("score");
        w.Int(info->getScore());
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

void writeGames(Writer& w) {
    auto* services = kavrel2048::PlayServiceHandler::getInstance();
    w.Key("games");
    w.StartObject();
    w.Key("connected");
    w.Bool(services->isConnected());
    w.Key("submissions");
    w.StartArray();
    for (const auto& submission : services->submissions()) {
        w.StartObject();
        w.Key("leaderboard");
        w.String(submission.leaderboard.c_str());
        w.Key("score");
        w.Int64(submission.score);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Named labels in stage order; a name that repeats (the rows of a list)
// gets "#2", "#3", ... on its later labels.
void collectTexts(engine::Node* node, std::map<std::string, int>& seen,
                  std::vector<std::pair<std::string, std::string>>& out) {
    // Only labels with a name are kept, but the children of every node are searched, those of
    // unnamed labels included.
    if (auto* label = dynamic_cast<engine::Label*>(node)) {
        const std::string& name = label->getName();
        if (!name.empty()) {
            // A name not seen before starts at 0, so its first label gets 1 and keeps the plain
            // name. The numbers follow the stage order and shift when an earlier label of that
            // name goes away.
            int n = ++seen[name];
            out.emplace_back(n == 1 ? name : name + "#" + std::to_string(n), label->getString());
        }
    }
    for (engine::Node* child : node->getChildren()) collectTexts(child, seen, out);
}

void writeTexts(Writer& w) {
    std::map<std::string, int> seen;
    // A vector keeps the stage order, which a map would replace by the order of the names. Only
    // the running scene is walked, while findPlayScene looks through the whole stack.
    std::vector<std::pair<std::string, std::string>> texts;
    if (engine::Scene* running = engine::Director::getInstance()->getRunningScene())
        collectTexts(running, seen, texts);
    w.Key("texts");
    w.StartObject();
    for (const auto& entry : texts) {
        w.Key(entry.first.c_str(), static_cast<rapidjson::SizeType>(entry.first.size()));
        w.String(entry.second.c_str(), static_cast<rapidjson::SizeType>(entry.second.size()));
    }
    w.EndObject();
}

}  // namespace

// Works from the type alone; the object pointer is not used. With the Itanium ABI,
// "N10kavrel204810BaseDialogE" is demangled to "kavrel2048::BaseDialog" and then cut to
// "BaseDialog".
std::string className(const void*, const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it has to be released with free and not with
    // delete.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // When demangling fails the raw name is used, so the result is still a name.
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const std::string prefix = "kavrel2048::";
    if (name.compare(0, prefix.size(), prefix) == 0) name = name.substr(prefix.size());
    return name;
}

std::string buildStateJson(const ReportSources& sources) {
    engine::Director* director = engine::Director::getInstance();
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();

    w.Key("scenes");
    w.StartArray();
    for (engine::Scene* scene : director->getSceneStack()) {
        const auto& children = scene->getChildren();
        // A scene is reported by the class of its first child. One without children gets null,
        // which keeps the array as long as the stack and its positions in step.
        if (children.empty()) {
            w.Null();
            continue;
        }
        engine::Node* first = children.front();
        // typeid on the dereferenced pointer gives the class the object really has, not
        // engine::Node.
        w.String(className(first, typeid(*first)).c_str());
    }
    w.EndArray();

    w.Key("dialogs");
    w.StartArray();
    for (kavrel2048::BaseDialog* dialog : kavrel2048::DialogManager::getInstance()->getDialogs())
        w.String(className(dialog, typeid(*dialog)).c_str());
    w.EndArray();

    w.Key("pages");
    w.StartArray();
    std::vector<int> pages;
    // Without a running scene the array stays empty.
    if (engine::Scene* running = director->getRunningScene()) collectPages(running, pages);
    for (int index : pages) w.Int(index);
    w.EndArray();

    w.Key("orientation");
    // Anything other than Landscape is reported as portrait.
    w.String(kavrel2048::OrientationManager::getInstance()->getOrientation() ==
                     kavrel2048::OrientationType::Landscape
                 ? "landscape"
                 : "portrait");
    writeSize(w, "frameSize", director->getWinSizeInPixels());
    writeSize(w, "designSize", director->getWinSize());
    writeSize(w, "visibleSize", director->getVisibleSize());
    writeGame(w, findPlayScene());

    w.Key("messageBoxes");
    w.StartArray();
    // The array is opened and closed outside this test, so the key has a value without a recorder
    // too.
    if (sources.recorded) {
        for (const auto& box : sources.recorded->messageBoxes()) {
            w.StartObject();
            w.Key("title");
            w.String(box.first.c_str());
            w.Key("text");
            w.String(box.second.c_str());
            w.EndObject();
        }
    }
    w.EndArray();
    writeStrings(w, "analytics", sources.analytics);
    writeStrings(w, "openedUrls", sources.recorded ? &sources.recorded->openedUrls() : nullptr);
    writeStrings(w, "sounds", sources.recorded ? &sources.recorded->playedEffects() : nullptr);
    writeHttp(w, sources.recorded);
    writeSocial(w);
    writeGames(w);
    writeTexts(w);
    writeSettings(w);
    // The root has to be closed before the buffer is read, or the text would be incomplete JSON.
    w.EndObject();
    // The newline ends the last line when the report goes to a terminal or a pipe.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace app
