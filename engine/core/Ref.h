// Intrusive reference counting with a per-frame release pool, the ownership
// model of every node, action and texture.
//
// The rule: `new` gives one reference to whoever wrote it. A factory hands
// that reference to the release pool (autorelease) and the caller keeps the
// object by retaining it (addChild, RefPtr); code that keeps a fresh object
// itself adopts the reference (makeRef, RefPtr(p, adopt)) instead of
// retaining and releasing by hand.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

// A number no other object of this process had or will have: the key for
// callbacks that must not reach a later object built at the same address.
uint64_t nextObjectId();

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain() { ++refCount_; }
    // Releasing a reference nobody holds is a fault in every build: the
    // process says which object and stops (see Ref.cpp).
    void release();
    // Hands one reference to the release pool, dropped at the end of the frame.
    Ref* autorelease();
    unsigned getReferenceCount() const { return refCount_; }
    uint64_t getObjectId() const { return objectId_; }

private:
    unsigned refCount_ = 1;
    const uint64_t objectId_ = nextObjectId();
};

class ReleasePool {
public:
    static ReleasePool& instance();
    void add(Ref* object) { objects_.push_back(object); }
    // Releases everything added so far; objects added while draining wait for the next call.
    void drain();
    bool contains(const Ref* object) const;

private:
    std::vector<Ref*> objects_;
};

// Tag for taking over the reference a `new` gave instead of adding one.
struct AdoptRef {};
inline constexpr AdoptRef adopt{};

// Holds one reference for its lifetime.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : p_(p) {
        if (p_) p_->retain();
    }  // NOLINT(google-explicit-constructor)
    // Takes over the reference the caller holds on `p` (a fresh `new`).
    RefPtr(T* p, AdoptRef) : p_(p) {}
    RefPtr(const RefPtr& o) : p_(o.p_) {
        if (p_) p_->retain();
    }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~RefPtr() {
        if (p_) p_->release();
    }
    RefPtr& operator=(const RefPtr& o) {
        reset(o.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            if (p_) p_->release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    void reset(T* p = nullptr) {
        if (p) p->retain();
        if (p_) p_->release();
        p_ = p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A new T held by the returned pointer alone.
template <class T, class... Args>
RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>(new T(std::forward<Args>(args)...), adopt);
}

}  // namespace engine
