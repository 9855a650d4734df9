// The drag payload reader over any bytes: it must never read past the block, allocate by an
// unchecked count, or accept something that does not write back to the same bytes.
#include <cstdlib>

#include "controls/model/drag_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    controls::CTarvoDragDropCollection c;
    if (controls::ReadDragCollection(data, size, &c)) {
        const auto again = controls::SerializeDragCollection(c);
        controls::CTarvoDragDropCollection back;
        if (!controls::ReadDragCollection(again.data(), again.size(), &back) || !(back == c)) std::abort();
    }
    std::size_t pos = 0;
    std::string text;
    while (pos < size && controls::ReadArchiveString(data, size, &pos, &text)) {
    }
    return 0;
}
