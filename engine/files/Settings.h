// Key-value settings store, kept in memory and written as a property list to
// "settings.plist" in the writable directory on flush().
#pragma once

#include <string>

#include "engine/core/Value.h"

namespace engine {

class Settings {
public:
    static Settings* getInstance();

    bool getBoolForKey(const std::string& key, bool defaultValue = false) const;
    int getIntegerForKey(const std::string& key, int defaultValue = 0) const;
    float getFloatForKey(const std::string& key, float defaultValue = 0.f) const;
    std::string getStringForKey(const std::string& key, const std::string& defaultValue = "") const;

    void setBoolForKey(const std::string& key, bool value);
    void setIntegerForKey(const std::string& key, int value);
    void setFloatForKey(const std::string& key, float value);
    void setStringForKey(const std::string& key, const std::string& value);

    // Writes the store if it changed since the last write (or that write
    // failed), and waits until it is on disk. Answers false when the write
    // failed (the values stay in memory and the next flush retries).
    bool flush();
    // Hands the store as it is now to the background writer and returns at
    // once; a failure there shows as isDirty() again, for the next flush to
    // retry. Answers whether a write was queued.
    bool flushInBackground();
    // Something is not yet safely handed over to the disk.
    bool isDirty() const;
    const ValueMap& values() const { return values_; }

    // Reads the store from the writable directory; a missing or damaged file
    // gives an empty store (a damaged one is kept aside as settings.plist.bad).
    void load();
    std::string filePath() const;

    // Forgets everything in memory; the next access loads the file again.
    void resetForTests();

private:
    ValueMap values_;
    bool dirty_ = false;
    bool loaded_ = false;
    void ensureLoaded() const;
};

}  // namespace engine
