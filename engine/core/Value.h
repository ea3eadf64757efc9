// Loosely typed value used by property-list files and the settings store.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace engine {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;

class Value {
public:
    enum class Type { Null, Boolean, Integer, Real, String, Vector, Map };

    Value() = default;
    Value(bool v) : data_(v) {}                        // NOLINT
    Value(int v) : data_(static_cast<int64_t>(v)) {}   // NOLINT
    Value(int64_t v) : data_(v) {}                     // NOLINT
    Value(double v) : data_(v) {}                      // NOLINT
    Value(float v) : data_(static_cast<double>(v)) {}  // NOLINT
    Value(const char* v) : data_(std::string(v)) {}    // NOLINT
    Value(std::string v) : data_(std::move(v)) {}      // NOLINT
    Value(ValueVector v) : data_(std::move(v)) {}      // NOLINT
    Value(ValueMap v) : data_(std::move(v)) {}         // NOLINT

    Type getType() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return getType() == Type::Null; }

    // Conversions never fail: text is parsed, other kinds give 0 / false / "".
    // Numbers out of the answer's range stick at its ends (NaN gives 0).
    bool asBool() const;
    int asInt() const;
    int64_t asInt64() const;
    double asDouble() const;
    float asFloat() const;
    std::string asString() const;

    // Valid only for the matching type; other types answer an empty container.
    const ValueVector& asValueVector() const;
    const ValueMap& asValueMap() const;
    ValueVector& asValueVector();
    ValueMap& asValueMap();

    bool operator==(const Value& o) const { return data_ == o.data_; }
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, ValueVector, ValueMap> data_;
};

}  // namespace engine
