#include "StoredGame.h"

#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/Plist.h"
#include "engine/files/Settings.h"

namespace kavrel2048 {

bool SettingsStore::getBool(const std::string& key, bool fallback) const {
    return read_.getBoolForKey(key, fallback);
}

int SettingsStore::getInt(const std::string& key, int fallback) const {
    return read_.getIntegerForKey(key, fallback);
}

float SettingsStore::getFloat(const std::string& key, float fallback) const {
    return read_.getFloatForKey(key, fallback);
}

void SettingsStore::setBool(const std::string& key, bool value) {
    if (write_) write_->setBoolForKey(key, value);
}

void SettingsStore::setInt(const std::string& key, int value) {
    if (write_) write_->setIntegerForKey(key, value);
}

void SettingsStore::setFloat(const std::string& key, float value) {
    if (write_) write_->setFloatForKey(key, value);
}

std::string StoredGame::findDamage(const engine::Settings& settings) {
    return SavedGame::read(SettingsStore(settings)).findDamage();
}

bool StoredGame::keepAside(const engine::Settings& settings) {
    const std::string aside = settings.filePath() + ".bad";
    if (!engine::writeFileAtomically(aside, engine::serializePlist(settings.values()))) {
        engine::log("StoredGame: cannot keep the damaged game in '%s'", aside.c_str());
        return false;
    }
    engine::log("StoredGame: the damaged game is kept in '%s'", aside.c_str());
    return true;
}

int StoredGame::best() { return SavedGame::readBest(SettingsStore(*engine::Settings::getInstance())); }

int StoredGame::handBest() {
    return SavedGame::readHandBest(SettingsStore(*engine::Settings::getInstance()));
}

void StoredGame::setBest(int best) {
    SettingsStore store(*engine::Settings::getInstance());
    SavedGame::writeBest(store, best);
}

}  // namespace kavrel2048
