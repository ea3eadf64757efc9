// The pages' common frame: one inline style sheet, no scripts, no outside
// assets; readable from phone to desktop width.
#pragma once

#include <string>

namespace server {

// `userName` empty: nobody is signed in.
std::string htmlPage(const std::string& title, const std::string& body, const std::string& userName,
                     const std::string& csrf);
std::string hiddenField(const std::string& name, const std::string& value);

}  // namespace server
