#include "engine/core/Ref.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "engine/core/Singleton.h"

namespace engine {

uint64_t nextObjectId() {
    // Every node and action takes one: each thread takes them from the shared
    // counter a block at a time, so the common case touches no shared line.
    constexpr uint64_t kBlock = 1024;
    static std::atomic<uint64_t> taken{0};
    thread_local uint64_t next = 0, end = 0;
    if (next == end) {
        next = taken.fetch_add(kBlock, std::memory_order_relaxed) + 1;
        end = next + kBlock;
    }
    return next++;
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
