// The one way the engine and the game make a process-wide service: made on
// first use, thread-safe by the language's guard on function-local statics,
// with an optional set-up step that runs once before any caller sees the
// instance. A class with a private constructor befriends Singleton<Itself>.
#pragma once

namespace engine {

enum class AtExit {
    // Never destroyed: other services' destructors and late callbacks may
    // still reach it while the process ends.
    Keep,
    // Destroyed with the other statics, for a service whose destructor has
    // work to do (stopping threads, freeing what it holds).
    Destroy,
};

template <class T, AtExit kAtExit = AtExit::Keep>
class Singleton {
public:
    using SetUp = void (*)(T&);

    // The instance; `setUp` counts only on the first call.
    static T* get(SetUp setUp = nullptr) {
        if constexpr (kAtExit == AtExit::Keep) {
            static T* const object = make(setUp);
            return object;
        } else {
            static T object;
            static const bool ready = (setUp ? setUp(object) : void(), true);
            (void)ready;
            return &object;
        }
    }

private:
    static T* make(SetUp setUp) {
        T* object = new T();
        if (setUp) setUp(*object);
        return object;
    }
};

}  // namespace engine
