// Reference ownership: adopting a fresh object, and a release nobody holds
// stopping the process in every build.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Ref.h"

namespace {

using engine::Ref;
using engine::RefPtr;

// Counts destructions so a leak or an early free shows.
struct Counted : Ref {
    explicit Counted(int* gone, int tag = 0) : gone_(gone), tag_(tag) {}
    ~Counted() override { ++*gone_; }
    int* gone_;
    int tag_;
};

TEST(RefOwnership, AdoptedObjectsAreFreedWithTheirLastHolder) {
    int gone = 0;
    {
        RefPtr<Counted> made = engine::makeRef<Counted>(&gone, 7);
        EXPECT_EQ(made->getReferenceCount(), 1u);
        EXPECT_EQ(made->tag_, 7);
        RefPtr<Counted> adopted(new Counted(&gone), engine::adopt);
        EXPECT_EQ(adopted->getReferenceCount(), 1u);
        RefPtr<Counted> shared = made;
        EXPECT_EQ(made->getReferenceCount(), 2u);
        made.reset();
        EXPECT_EQ(gone, 0);
    }
    EXPECT_EQ(gone, 2);
}

TEST(RefOwnership, ObjectIdsAreNeverReusedEvenWhereAnAddressIs) {
    int gone = 0;
    auto* first = new Counted(&gone);
    const uint64_t firstId = first->getObjectId();
    first->release();
    // Freed and made again at once: the allocator often hands back the same
    // address, never the same id.
    auto* second = new Counted(&gone);
    EXPECT_NE(second->getObjectId(), firstId);
    EXPECT_NE(second->getObjectId(), 0u);
    EXPECT_NE(engine::nextObjectId(), second->getObjectId());
    second->release();
}

// A destructor that drops a reference to its own object, the shape of a
// holder cycle broken the wrong way round.
struct ReleasesItselfWhenDestroyed : Ref {
    ~ReleasesItselfWhenDestroyed() override { release(); }
};

TEST(RefOwnershipDeathTest, ReleaseWithNoReferenceLeftStops) {
    // The threadsafe style starts this program again, which a test run under
    // an emulator without binfmt cannot do; a fork alone can.
    GTEST_FLAG_SET(death_test_style, std::getenv("KAVREL_TEST_EMULATOR") ? "fast" : "threadsafe");
    EXPECT_DEATH((new ReleasesItselfWhenDestroyed())->release(), "released with no reference left");
}

}  // namespace
