/*
 * Reads a loosely typed value as whatever type the caller asks for. Each scalar reader switches on
 * the kind currently held, which is the variant's own index, so the std::get in a case always
 * matches. The narrower asInt and asFloat go through asInt64 and asDouble and then clamp. Reading
 * through a const Value changes nothing, but the non-const container accessors may replace the
 * contents.
 */
#include "engine/core/Value.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/Saturate.h"

namespace engine {

bool Value::asBool() const {
    switch (getType()) {
        case Type::Boolean:
            return std::get<bool>(data_);
        case Type::Integer:
            return std::get<int64_t>(data_) != 0;
        case Type::Real:
            return std::get<double>(data_) != 0.0;
        case Type::String: {
            const auto& s = std::get<std::string>(data_);
            // The words are matched exactly, so "True" is false. Other text counts by its leading
            // whole number: "2" is true, while "0.5" parses as 0 and is false, unlike the real
            // 0.5.
            return s == "true" || s == "YES" || (std::strtoll(s.c_str(), nullptr, 10) != 0);
        }
        default:
            return false;
    }
}

int64_t Value::asInt64() const {
    switch (getType()) {
        case Type::Boolean:
            return std::get<bool>(data_) ? 1 : 0;
        case Type::Integer:
            return std::get<int64_t>(data_);
        case Type::Real:
            return saturatingCast<int64_t>(std::get<double>(data_));
        case Type::String:
            // Parsing stops at the first character that doesn't fit, so "12abc" gives 12, "1e3"
            // gives 1 and "abc" gives 0. Numbers too large stick at the ends of the 64-bit range.
            return std::strtoll(std::get<std::string>(data_).c_str(), nullptr, 10);
        default:
            return 0;
    }
}

// Clamped, not cut to the low bits: 3000000000 gives 2147483647.
int Value::asInt() const { return saturatingCast<int>(asInt64()); }

float Value::asFloat() const { return saturatingFloat(asDouble()); }

double Value::asDouble() const {
    switch (getType()) {
        case Type::Boolean:
            return std::get<bool>(data_) ? 1.0 : 0.0;
        case Type::Integer:
            // Integers beyond 2^53 in size may be rounded here, so exact large values need
            // asInt64.
            return static_cast<double>(std::get<int64_t>(data_));
        case Type::Real:
            return std::get<double>(data_);
        case Type::String:
            return std::strtod(std::get<std::string>(data_).c_str(), nullptr);
        default:
            return 0.0;
    }
}

std::string Value::asString() const {
    switch (getType()) {
        case Type::Boolean:
            return std::get<bool>(data_) ? "true" : "false";
        case Type::Integer:
            return std::to_string(std::get<int64_t>(data_));
        case Type::Real: {
            char buf[64];
            // Seventeen significant digits let a finite double be read back unchanged, at the
            // price of text such as 0.10000000000000001 for 0.1.
            std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(data_));
            return buf;
        }
        case Type::String:
            return std::get<std::string>(data_);
        default:
            return {};
    }
}

const ValueVector& Value::asValueVector() const {
    // A static, because the function returns a reference and a local would be gone by then.
    static const ValueVector empty;
    return getType() == Type::Vector ? std::get<ValueVector>(data_) : empty;
}

const ValueMap& Value::asValueMap() const {
    static const ValueMap empty;
    return getType() == Type::Map ? std::get<ValueMap>(data_) : empty;
}

ValueVector& Value::asValueVector() {
    // Asking a non-const Value for a vector turns it into one, discarding a string, number or map
    // it held. A caller that only wants to look must go through a const reference.
    if (getType() != Type::Vector) data_ = ValueVector{};
    return std::get<ValueVector>(data_);
}

ValueMap& Value::asValueMap() {
    if (getType() != Type::Map) data_ = ValueMap{};
    return std::get<ValueMap>(data_);
}

}  // namespace engine
