/*
 * Checks that the files in kNeeded exist and can be used, and lists them for other callers.
 * checkStartResources walks the table and stops at the first bad file; startResourceFiles walks
 * the same table and judges nothing. Both go through sheetUsable to learn which pictures a sprite
 * sheet names, so those pictures need no row of their own.
 */
#include "app/StartResources.h"

#include <sys/stat.h>

#include "engine/core/Value.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/Plist.h"
#include "engine/render/FontFace.h"
#include "engine/render/RenderBackend.h"

namespace app {
namespace {

// Sets how deep the check goes: a File must exist and not be empty, a Font must also open, and a
// Sheet must parse and have all its pictures.
enum class Kind { File, Font, Sheet };

struct Needed {
    const char* path;  // under Resources/
    Kind kind;
};

// What SplashScreen, TutorialScreen (with its three pages) and MainPlayScene
// (with the 2048 overlay and the score screen) load by name. Sounds are left
// out: without them the game is only silent.
const Needed kNeeded[] = {
    {"fonts/UTM AVO.TTF", Kind::Font},
    {"fonts/UTM AVOBOLD.TTF", Kind::Font},
    {"fonts/UTM ERICSSON CAPITAL.TTF", Kind::Font},
    {"ipadhd/buttons.plist", Kind::Sheet},
    {"ipadhd/images.plist", Kind::Sheet},
    {"ipadhd/main.plist", Kind::Sheet},
    {"ipadhd/background.jpg", Kind::File},
    {"ipadhd/game_board.png", Kind::File},
    {"ipadhd/congrat.png", Kind::File},
    {"layouts/SplashScreen.layout", Kind::File},
    {"layouts/TutorialScreen.layout", Kind::File},
    {"layouts/Tutorial1.layout", Kind::File},
    {"layouts/Tutorial2.layout", Kind::File},
    {"layouts/Tutorial3.layout", Kind::File},
};

// An empty file is treated like a missing one, and so is a directory.
bool nonEmptyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A sheet is usable when it lists frames; pictures gets its picture and
// those of the frames that have a picture of their own.
bool sheetUsable(const std::string& path, std::vector<std::string>& pictures) {
    std::string text;
    engine::ValueMap sheet;
    if (!engine::readWholeFile(path, text) || !engine::parsePlist(text, sheet)) return false;
    auto frames = sheet.find("frames");
    auto metadata = sheet.find("metadata");
    if (frames == sheet.end() || metadata == sheet.end() ||
        frames->second.getType() != engine::Value::Type::Map || frames->second.asValueMap().empty() ||
        metadata->second.getType() != engine::Value::Type::Map)
        return false;
    const engine::ValueMap& meta = metadata->second.asValueMap();
    auto name = meta.find("textureFileName");
    if (name == meta.end() || name->second.asString().empty()) return false;
    // Picture names are relative to the sheet: "R/ipadhd/main.plist" gives "R/ipadhd/". Without a
    // slash, npos + 1 wraps to 0 and the directory is empty.
    const std::string directory = path.substr(0, path.find_last_of('/') + 1);
    // Reached only after the checks above, so a false answer leaves pictures as it was.
    pictures.assign(1, directory + name->second.asString());
    for (const auto& frame : frames->second.asValueMap()) {
        if (frame.second.getType() != engine::Value::Type::Map) continue;
        // Frames that share a picture add it once each; the list may hold repeats.
        auto own = frame.second.asValueMap().find("file");
        if (own != frame.second.asValueMap().end()) pictures.push_back(directory + own->second.asString());
    }
    return true;
}

}  // namespace

bool checkStartResources(const std::string& resources, engine::RenderBackend* renderer, std::string& error) {
    for (const Needed& needed : kNeeded) {
        const std::string path = resources + needed.path;
        if (!nonEmptyFile(path)) {
            error = "the game's resource " + path + " is missing";
            return false;
        }
        // Without a renderer the font is only checked for being there.
        if (needed.kind == Kind::Font && renderer && !renderer->openFont(path, 12)) {
            error = "the game's resource " + path + " is damaged (not a font)";
            return false;
        }
        if (needed.kind == Kind::Sheet) {
            std::vector<std::string> pictures;
            if (!sheetUsable(path, pictures)) {
                error = "the game's resource " + path + " is damaged (not a sprite sheet)";
                return false;
            }
            for (const std::string& picture : pictures) {
                if (!nonEmptyFile(picture)) {
                    error = "the game's resource " + picture + " is missing";
                    return false;
                }
            }
        }
    }
    return true;
}

std::vector<std::string> startResourceFiles(const std::string& resources) {
    std::vector<std::string> files;
    for (const Needed& needed : kNeeded) {
        files.push_back(needed.path);
        std::vector<std::string> pictures;
        // An unreadable sheet still leaves its own path in the list, only without pictures. Each
        // picture path begins with resources, so cutting that length off makes it relative:
        // "R/ipadhd/a.png" becomes "ipadhd/a.png".
        if (needed.kind == Kind::Sheet && sheetUsable(resources + needed.path, pictures))
            for (const std::string& picture : pictures) files.push_back(picture.substr(resources.size()));
    }
    return files;
}

}  // namespace app
