// The property-list reader: any text it accepts, the writer gives back in a
// form that reads to the same text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/files/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::ValueMap first;
    if (!engine::parsePlist(text, first)) {
        if (!first.empty()) fuzzsupport::fail("a refused document left values behind");
        return 0;
    }
    // Compared as written text: NaN reals never compare equal as values.
    const std::string written = engine::serializePlist(first);
    engine::ValueMap second;
    if (!engine::parsePlist(written, second)) fuzzsupport::fail("the writer's document does not read back");
    if (engine::serializePlist(second) != written)
        fuzzsupport::fail("a value changed on its way through a file");
    return 0;
}
