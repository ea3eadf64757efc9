// The files the first screens cannot do without (splash, tutorial, the play
// scene and its overlays), checked before the game starts so that a broken
// installation stops with the file's name instead of failing in mid-game.
#pragma once

#include <string>
#include <vector>

namespace engine {
class RenderBackend;
}

namespace app {

// `resources` is the Resources directory (ends with '/'). Answers false with
// "the game's resource <path> is missing" (or "is damaged") for the first
// file that is not usable. Fonts are opened through `renderer`.
bool checkStartResources(const std::string& resources, engine::RenderBackend* renderer, std::string& error);

// Every file checkStartResources looks at, relative to `resources`: the list
// above plus the pictures its sprite sheets name.
std::vector<std::string> startResourceFiles(const std::string& resources);

}  // namespace app
