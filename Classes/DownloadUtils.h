// Fetches a picture over HTTP into the in-memory texture and sprite-frame
// caches, under its own address, for the rest of the run.
#pragma once

#include <functional>
#include <string>

namespace engine {
class Node;
}

namespace kavrel2048 {

class DownloadUtils {
public:
    // callback(link) runs on the main thread once the picture is cached; it
    // never runs for a failed, empty or undecodable download. node is unused.
    static void dowloadImage(const std::string& link, const std::function<void(const std::string&)>& callback,
                             engine::Node* node = nullptr);
};

}  // namespace kavrel2048
