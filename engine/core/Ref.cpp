#include "engine/core/Ref.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "engine/core/Singleton.h"

namespace engine {

uint64_t nextObjectId() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

Ref::~Ref() = default;

// A release with no reference left means some holder already let go and
// another still uses the object, or the object is being destroyed; going on
// would wrap the count and free it later (or twice) far from the fault. So
// every build stops here, where the stack still shows who released.
void Ref::release() {
    if (refCount_ == 0) {
        std::fprintf(stderr, "Ref::release: %s %p released with no reference left\n", typeid(*this).name(),
                     static_cast<const void*>(this));
        std::abort();
    }
    if (--refCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
    ReleasePool::instance().add(this);
    return this;
}

ReleasePool& ReleasePool::instance() { return *Singleton<ReleasePool, AtExit::Destroy>::get(); }

void ReleasePool::drain() {
    std::vector<Ref*> batch;
    batch.swap(objects_);
    for (Ref* object : batch) object->release();
}

bool ReleasePool::contains(const Ref* object) const {
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace engine
