#include "app/StateReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "MainPlayScene.h"
#include "OrientationManager.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Director.h"
#include "engine/nodes/Scene.h"

namespace app {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void writeSize(Writer& w, const char* key, const engine::Size& size) {
    w.Key(key);
    w.StartObject();
    w.Key("width");
    w.Double(size.width);
    w.Key("height");
    w.Double(size.height);
    w.EndObject();
}

void writeStrings(Writer& w, const char* key, const std::vector<std::string>* list) {
    w.Key(key);
    w.StartArray();
    if (list)
        for (const std::string& s : *list) w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    w.EndArray();
}

MainPlayScene* findPlayScene() {
    const auto& stack = engine::Director::getInstance()->getSceneStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (auto* play = dynamic_cast<MainPlayScene*>((*it)->getChildByName("MainScene"))) return play;
    }
    return nullptr;
}

void writeGame(Writer& w, const MainPlayScene* play) {
    w.Key("game");
    if (!play) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("board");
    w.StartArray();
    for (const auto& row : play->board) {
        w.StartArray();
        for (int v : row) w.Int(v);
        w.EndArray();
    }
    w.EndArray();
    w.Key("score");
    w.Int(play->score);
    w.Key("bestScore");
    w.Int(play->bestScore);
    w.Key("goal");
    w.Int(play->goal);
    w.Key("winCount");
    w.Int(play->winCount);
    w.Key("playTime");
    w.Double(play->playTime);
    w.Key("isGameOver");
    w.Bool(play->isGameOver);
    w.Key("isWon");
    w.Bool(play->isWon);
    w.Key("isRunning");
    w.Bool(play->isRunning);
    w.EndObject();
}

}  // namespace

std::string className(const void*, const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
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
        if (children.empty()) {
            w.Null();
            continue;
        }
        engine::Node* first = children.front();
        w.String(className(first, typeid(*first)).c_str());
    }
    w.EndArray();

    w.Key("dialogs");
    w.StartArray();
    w.EndArray();

    w.Key("orientation");
    w.String(kavrel2048::OrientationManager::getInstance()->getOrientation() == kavrel2048::OrientationType::Landscape
                 ? "landscape"
                 : "portrait");
    writeSize(w, "frameSize", director->getWinSizeInPixels());
    writeSize(w, "designSize", director->getWinSize());
    writeSize(w, "visibleSize", director->getVisibleSize());
    writeGame(w, findPlayScene());

    w.Key("messageBoxes");
    w.StartArray();
    if (sources.messageBoxes) {
        for (const auto& box : *sources.messageBoxes) {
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
    writeStrings(w, "openedUrls", sources.openedUrls);
    writeStrings(w, "sounds", &engine::AudioEngine::playedEffects());
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace app
