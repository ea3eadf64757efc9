#include "DayResultFile.h"

#include <charconv>

namespace kavrel2048 {
namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kTail = "</dict>\n</plist>\n";
// The fields in key order, as the writer sorts them.
constexpr std::string_view kFields[] = {"score", "time", "winCount"};

class Scanner {
public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    bool literal(std::string_view expected) {
        if (rest_.substr(0, expected.size()) != expected) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    // Text up to `end`, which is taken too.
    bool until(char end, std::string_view& text) {
        size_t at = rest_.find(end);
        if (at == std::string_view::npos) return false;
        text = rest_.substr(0, at);
        rest_.remove_prefix(at + 1);
        return true;
    }
    bool done() const { return rest_.empty(); }
    bool startsWith(std::string_view s) const { return rest_.substr(0, s.size()) == s; }

private:
    std::string_view rest_;
};

// What the writer writes for an integer: an optional minus and digits, no
// leading zeros (to_chars never writes them), within int64.
bool plainInteger(std::string_view text, int64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size()) return false;
    if (text[digits] == '0' && text.size() > digits + 1) return false;
    if (text == "-0") return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// A day number as the game writes it (days before 1970 are negative).
bool plainKey(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void appendInteger(std::string& out, int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

}  // namespace

bool scanDayResults(std::string_view xml, std::vector<DayRecord>& out) {
    out.clear();
    Scanner s(xml);
    if (!s.literal(kHead) || !s.literal("<dict>\n")) return false;
    while (!s.startsWith(kTail)) {
        DayRecord day;
        std::string_view key;
        if (!s.literal("\t<key>") || !s.until('<', key) || !plainKey(key) || !s.literal("/key>\n\t<dict>\n"))
            return false;
        // Keys are unique and in order, or this is not our writer's file.
        if (!out.empty() && !(out.back().key < key)) return false;
        day.key.assign(key);
        int64_t* values[] = {&day.score, &day.time, &day.winCount};
        for (size_t f = 0; f < 3; ++f) {
            std::string_view number;
            if (!s.literal("\t\t<key>") || !s.literal(kFields[f]) || !s.literal("</key>\n\t\t<integer>") ||
                !s.until('<', number) || !plainInteger(number, *values[f]) || !s.literal("/integer>\n"))
                return false;
        }
        if (!s.literal("\t</dict>\n")) return false;
        out.push_back(std::move(day));
    }
    // An empty dict is written "<dict/>", so at least one day came before.
    return !out.empty() && s.literal(kTail) && s.done();
}

std::string writeDayResults(const std::vector<DayRecord>& days) {
    std::string out;
    out.reserve(kHead.size() + 32 + days.size() * 150);
    out += kHead;
    if (days.empty()) {
        out += "<dict/>\n</plist>\n";
        return out;
    }
    out += "<dict>\n";
    for (const DayRecord& day : days) {
        out += "\t<key>";
        out += day.key;
        out += "</key>\n\t<dict>\n";
        const int64_t values[] = {day.score, day.time, day.winCount};
        for (size_t f = 0; f < 3; ++f) {
            out += "\t\t<key>";
            out += kFields[f];
            out += "</key>\n\t\t<integer>";
            appendInteger(out, values[f]);
            out += "</integer>\n";
        }
        out += "\t</dict>\n";
    }
    out += kTail;
    return out;
}

}  // namespace kavrel2048
