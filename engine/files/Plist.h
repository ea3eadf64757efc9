// Apple XML property list 1.0 reading and writing for value maps.
#pragma once

#include <string>

#include "engine/core/Value.h"

namespace engine {

// Parses a plist document whose root is a dict. Answers false (and leaves out
// empty) for anything malformed.
bool parsePlist(const std::string& xml, ValueMap& out);
// Serialises a map as a plist 1.0 document that any conforming reader reads back.
std::string serializePlist(const ValueMap& map);

}  // namespace engine
