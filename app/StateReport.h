// The JSON picture of the running game that the script driver's `state`
// command writes.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

namespace app {

class SessionRecorder;

struct ReportSources {
    const std::vector<std::string>* analytics = nullptr;
    // Message boxes, opened links, sounds and requests; empty lists without it.
    const SessionRecorder* recorded = nullptr;
};

std::string buildStateJson(const ReportSources& sources);
// Class name of an object as the code spells it, without the game's namespace.
std::string className(const void* object, const std::type_info& type);

}  // namespace app
