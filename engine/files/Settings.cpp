#include "engine/files/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Plist.h"

namespace engine {
namespace {

// Containers have no sensible scalar reading; such keys answer the default.
const Value* scalar(const ValueMap& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return nullptr;
    switch (it->second.getType()) {
        case Value::Type::Null:
        case Value::Type::Vector:
        case Value::Type::Map:
            return nullptr;
        default:
            return &it->second;
    }
}

bool sameValue(const Value& a, const Value& b) {
    if (a == b) return true;
    // NaN never equals itself; storing it again is still no change.
    return a.getType() == Value::Type::Real && b.getType() == Value::Type::Real && std::isnan(a.asDouble()) &&
           std::isnan(b.asDouble());
}

}  // namespace

Settings* Settings::getInstance() { return Singleton<Settings>::get(); }

std::string Settings::filePath() const {
    return FileUtils::getInstance()->writableFilePath("settings.plist");
}

void Settings::ensureLoaded() const {
    // The store is a process-wide singleton created non-const, so loading
    // behind a const getter is safe.
    if (!loaded_) const_cast<Settings*>(this)->load();
}

void Settings::load() {
    values_.clear();
    dirty_ = false;
    loaded_ = true;

    const std::string path = filePath();
    // A write of the store may still be on its way; read what it wrote.
    FileWriter::instance().finish();
    std::string data;
    // A missing file is the first run; an unreadable one is already logged
    // by readWholeFile and is left where it is.
    if (!readWholeFile(path, data)) return;
    if (parsePlist(data, values_)) return;

    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        engine::logWarning("Settings: '%s' is damaged, moved to '%s', starting empty", path.c_str(),
                           aside.c_str());
    } else {
        engine::logWarning("Settings: '%s' is damaged and cannot be moved aside (%s), starting empty",
                           path.c_str(), std::strerror(errno));
    }
    values_.clear();
}

void Settings::resetForTests() {
    values_.clear();
    dirty_ = false;
    loaded_ = false;
}

bool Settings::getBoolForKey(const std::string& key, bool defaultValue) const {
    ensureLoaded();
    const Value* v = scalar(values_, key);
    return v ? v->asBool() : defaultValue;
}

int Settings::getIntegerForKey(const std::string& key, int defaultValue) const {
    ensureLoaded();
    const Value* v = scalar(values_, key);
    return v ? v->asInt() : defaultValue;
}

float Settings::getFloatForKey(const std::string& key, float defaultValue) const {
    ensureLoaded();
    const Value* v = scalar(values_, key);
    return v ? v->asFloat() : defaultValue;
}

std::string Settings::getStringForKey(const std::string& key, const std::string& defaultValue) const {
    ensureLoaded();
    const Value* v = scalar(values_, key);
    return v ? v->asString() : defaultValue;
}

namespace {
void store(ValueMap& values, bool& dirty, const std::string& key, Value value) {
    auto it = values.find(key);
    if (it != values.end() && sameValue(it->second, value)) return;
    values[key] = std::move(value);
    dirty = true;
}
}  // namespace

void Settings::setBoolForKey(const std::string& key, bool value) {
    ensureLoaded();
    store(values_, dirty_, key, Value(value));
}

void Settings::setIntegerForKey(const std::string& key, int value) {
    ensureLoaded();
    store(values_, dirty_, key, Value(value));
}

void Settings::setFloatForKey(const std::string& key, float value) {
    ensureLoaded();
    store(values_, dirty_, key, Value(value));
}

void Settings::setStringForKey(const std::string& key, const std::string& value) {
    ensureLoaded();
    store(values_, dirty_, key, Value(value));
}

namespace {
// The whole write, directory included, so the caller's thread does no file
// system call at all.
std::function<bool()> writeJob(const std::string& dir, const std::string& path, std::string bytes) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    return [dir, path, shared] {
        FileUtils* fu = FileUtils::getInstance();
        if (!fu->isDirectoryExist(dir) && !fu->createDirectory(dir)) return false;
        return writeFileAtomically(path, *shared);
    };
}
}  // namespace

bool Settings::isDirty() const { return dirty_ || FileWriter::instance().lastFailed(filePath()); }

bool Settings::flushInBackground() {
    if (!isDirty()) return false;
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    if (dir.empty()) return false;
    FileWriter::instance().run(filePath(), writeJob(dir, filePath(), serializePlist(values_)), true);
    dirty_ = false;
    return true;
}

bool Settings::flush() {
    if (!isDirty()) return true;
    // Through the writer even now, so this write cannot be overtaken by an
    // older one of the same file still waiting there. Nothing is queued only
    // when there is no writable directory.
    if (!flushInBackground()) return false;
    FileWriter& writer = FileWriter::instance();
    writer.finish();
    dirty_ = writer.lastFailed(filePath());
    return !dirty_;
}

}  // namespace engine
