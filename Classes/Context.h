// The start-up context: resource search directories and the shared sprite
// sheets, set up once on first use.
#pragma once

#include "engine/core/Singleton.h"

namespace kavrel2048 {

class Context {
public:
    static Context* getInstance();
    void initialize();
    void initLoader();
    void initSearchPath();
    void initPlist();

private:
    friend class engine::Singleton<Context>;
    Context() = default;
};

}  // namespace kavrel2048
