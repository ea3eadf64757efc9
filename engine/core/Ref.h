// Intrusive reference counting with a per-frame release pool, the ownership
// model of every node, action and texture.
#pragma once

#include <vector>

namespace engine {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain() { ++refCount_; }
    void release();
    // Hands one reference to the release pool, dropped at the end of the frame.
    Ref* autorelease();
    unsigned getReferenceCount() const { return refCount_; }

private:
    unsigned refCount_ = 1;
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

// Holds one reference for its lifetime.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : p_(p) { if (p_) p_->retain(); }  // NOLINT(google-explicit-constructor)
    RefPtr(const RefPtr& o) : p_(o.p_) { if (p_) p_->retain(); }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~RefPtr() { if (p_) p_->release(); }
    RefPtr& operator=(const RefPtr& o) { reset(o.p_); return *this; }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) { if (p_) p_->release(); p_ = o.p_; o.p_ = nullptr; }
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

}  // namespace engine
