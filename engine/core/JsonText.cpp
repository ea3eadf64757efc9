/*
 * Reads JSON into a document under limits on size and depth. parseJson() checks the byte count,
 * then lets the document fill itself through Generator, which runs the reader with DepthGuard
 * between it and the document. The guard can stop the reader midway, and the outcome travels back
 * through Generator's fields to become the error's code, offset and message.
 */
#include "engine/core/JsonText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace engine {
namespace {

// Passes every event on to the document and stops the reader once arrays and
// objects nest deeper than allowed.
class DepthGuard {
public:
    DepthGuard(rapidjson::Document& doc, unsigned maxDepth) : doc_(doc), maxDepth_(maxDepth) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(int64_t i) { return doc_.Int64(i); }
    bool Uint64(uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return doc_.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc_.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool StartObject() { return enter() && doc_.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        // Leaving a container gives its level back, so siblings do not add up: "[[],[]]" is two
        // deep, not three.
        --depth_;
        return doc_.EndObject(members);
    }
    bool StartArray() { return enter() && doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --depth_;
        return doc_.EndArray(elements);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter() {
        // With maxDepth 2, the third '[' of "[[[" raises the count to 3 and answers false, which
        // ends the parse. The flag tells this stop apart from other parse errors.
        if (++depth_ > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    rapidjson::Document& doc_;
    unsigned maxDepth_;
    unsigned depth_ = 0;
    bool tooDeep_ = false;
};

// The iterative flag keeps open containers on the reader's own heap stack instead of the call
// stack, so deep nesting cannot overflow the latter.
constexpr unsigned kStrict = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
constexpr unsigned kRelaxed = kStrict | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;

// Document::Populate hands the document over as the handler and keeps the
// root only when this answers true.
struct Generator {
    const char* data;
    size_t size;
    const JsonLimits& limits;
    rapidjson::ParseResult result;
    bool tooDeep = false;

    bool operator()(rapidjson::Document& doc) {
        // Bounded by size, so the text needs no terminating zero; the encoded stream around it
        // skips a leading UTF-8 byte order mark.
        rapidjson::MemoryStream memory(data, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
        rapidjson::Reader reader;
        DepthGuard guard(doc, limits.maxDepth);
        result = limits.relaxed ? reader.Parse<kRelaxed>(in, guard) : reader.Parse<kStrict>(in, guard);
        tooDeep = guard.tooDeep();
        return !result.IsError();
    }
};

}  // namespace

bool parseJson(const char* data, size_t size, rapidjson::Document& doc, const JsonLimits& limits,
               JsonError* error) {
    // Cleared up front, so a text refused for its size does not leave the document's earlier
    // content behind.
    doc.SetNull();
    JsonError failure;
    if (size > limits.maxBytes) {
        failure.code = rapidjson::kParseErrorTermination;
        failure.message =
            std::to_string(size) + " bytes, more than the " + std::to_string(limits.maxBytes) + " allowed";
    } else {
        Generator generator{data, size, limits, {}, false};
        doc.Populate(generator);
        // Text after the root value counts as an error too, so "{} x" fails, as does empty input.
        if (!generator.result.IsError()) return true;
        doc.SetNull();
        failure.code = generator.result.Code();
        failure.offset = generator.result.Offset();
        // A depth stop reaches the reader as a plain termination, so the limit is named here
        // instead of RapidJSON's general wording.
        failure.message = generator.tooDeep
                              ? "nested deeper than " + std::to_string(limits.maxDepth) + " levels"
                              : rapidjson::GetParseError_En(failure.code);
        failure.message += " at offset " + std::to_string(failure.offset);
    }
    if (error) *error = std::move(failure);
    return false;
}

}  // namespace engine
