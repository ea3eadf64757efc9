// Arithmetic and conversions that stay defined on values read from files a
// player can edit: sums stick at the type's ends instead of wrapping, and a
// real that does not fit (NaN, infinities, 1e300) gives a fixed answer
// instead of undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace engine {

// The nearest value of T toward zero; NaN gives 0, out-of-range reals the
// nearest end of T.
template <typename T>
T saturatingCast(double d) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integers only");
    if (std::isnan(d)) return 0;
    // -2^(n-1) and 2^(n-1) are exact doubles, so these compare exactly.
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    if (d <= low) return std::numeric_limits<T>::min();
    if (d >= -low) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

template <typename T>
T saturatingCast(int64_t v) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integers only");
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// A float, with reals beyond float's range going to its infinities (what
// IEEE rounding gives, spelled out: the plain cast is undefined there).
inline float saturatingFloat(double d) {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    if (d > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

template <typename T>
T saturatingAdd(T a, T b) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integers only");
    T sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <typename T>
T saturatingSub(T a, T b) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integers only");
    T difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <typename T>
T saturatingMul(T a, T b) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integers only");
    T product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace engine
