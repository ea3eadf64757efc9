// Conversions of stored values that do not fit what is asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/Saturate.h"
#include "engine/core/Value.h"

using engine::Value;

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each row names a stored value and what both integer readings must give. The two differ when a
// number fits 64 bits but not int: 2147483648.0 sticks at kIntMax as an int and reads exactly as
// an int64_t. 2^63 is a double one past kI64Max, and the next double below it is 1024 less, so
// those two rows pin both sides of the upper limit.
TEST(Value, NumbersOutOfRangeStickAtTheEndsAndNaNIsZero) {
    const struct {
        const char* what;
        Value value;
        int asInt;
        int64_t asInt64;
    } cases[] = {
        {"1e300", Value(1e300), kIntMax, kI64Max},
        {"-1e300", Value(-1e300), kIntMin, kI64Min},
        {"NaN", Value(kNaN), 0, 0},
        {"infinity", Value(kInf), kIntMax, kI64Max},
        {"minus infinity", Value(-kInf), kIntMin, kI64Min},
        {"2^63 exactly", Value(9223372036854775808.0), kIntMax, kI64Max},
        {"-2^63 exactly", Value(-9223372036854775808.0), kIntMin, kI64Min},
        {"largest real below 2^63", Value(9223372036854774784.0), kIntMax, 9223372036854774784},
        {"fractions go toward zero", Value(-2.9), -2, -2},
        {"real just past int", Value(2147483648.0), kIntMax, 2147483648},
        {"integer past int", Value(int64_t{1} << 40), kIntMax, int64_t{1} << 40},
        {"integer below int", Value(-(int64_t{1} << 40)), kIntMin, -(int64_t{1} << 40)},
        {"int ends stay", Value(kIntMin), kIntMin, kIntMin},
        {"huge text", Value("99999999999999999999999"), kIntMax, kI64Max},
        {"huge negative text", Value("-99999999999999999999999"), kIntMin, kI64Min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_EQ(c.value.asInt64(), c.asInt64);
    }
}

// Float has infinities, so 1e300 becomes one instead of sticking at the largest finite float as
// the integer readings do. 75.5 has an exact binary form, which is why plain equality will do.
TEST(Value, RealsBeyondFloatBecomeItsInfinitiesAndHugeTextIsTrue) {
    EXPECT_EQ(Value(1e300).asFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Value(-1e300).asFloat(), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(Value(kNaN).asFloat()));
    EXPECT_EQ(Value(75.5).asFloat(), 75.5f);
    EXPECT_TRUE(Value("99999999999999999999999").asBool());
}

TEST(Saturate, SumsDifferencesAndProductsStopAtTheEnds) {
    using engine::saturatingAdd;
    using engine::saturatingMul;
    using engine::saturatingSub;
    EXPECT_EQ(saturatingAdd(kIntMax, 1), kIntMax);
    EXPECT_EQ(saturatingAdd(kIntMin, -1), kIntMin);
    // Operands of opposite sign cannot overflow, so the exact sum must come back.
    EXPECT_EQ(saturatingAdd(kIntMax, kIntMin), -1);
    EXPECT_EQ(saturatingSub(kI64Max, kI64Min), kI64Max);
    // The true result is 2^63, one past kI64Max. Subtracting by adding the negated operand would
    // fail here, because kI64Min has no positive counterpart.
    EXPECT_EQ(saturatingSub(int64_t{0}, kI64Min), kI64Max);
    EXPECT_EQ(saturatingSub(kI64Min, int64_t{1}), kI64Min);
    // 2^30 times 2 is 2^31, one past kIntMax. In the next line the product is -2^32, so its sign
    // picks the lower end.
    EXPECT_EQ(saturatingMul(1 << 30, 2), kIntMax);
    EXPECT_EQ(saturatingMul(1 << 30, -4), kIntMin);
    EXPECT_EQ(saturatingMul(-3, 7), -21);
}

}  // namespace
