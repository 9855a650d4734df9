/*
 * Writes and reads a drag collection as little-endian bytes: a count, the ids with a length prefix
 * each, then kind and source_view. The readers share one cursor and check the bytes left before
 * taking a value, so a short buffer fails instead of being overrun. Both directions spell out the
 * same layout and must change together. Apart from that, PictureDragKind sorts a selection into
 * local, remote or mixed, and DragFileList resolves ids to paths.
 */
#include "controls/model/drag_payload.h"

namespace controls {

namespace {

void PutU16(std::vector<std::uint8_t>* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The readers need *pos to be at most size; otherwise the unsigned subtraction wraps round to a
// huge number and the check passes.
bool GetU8(const std::uint8_t* d, std::size_t size, std::size_t* pos, std::uint32_t* v) {
    if (size - *pos < 1) return false;
    *v = d[(*pos)++];
    return true;
}

bool GetU16(const std::uint8_t* d, std::size_t size, std::size_t* pos, std::uint32_t* v) {
    if (size - *pos < 2) return false;
    *v = d[*pos] | (static_cast<std::uint32_t>(d[*pos + 1]) << 8);
    *pos += 2;
    return true;
}

bool GetU32(const std::uint8_t* d, std::size_t size, std::size_t* pos, std::uint32_t* v) {
    std::uint32_t lo = 0, hi = 0;
    // Asks for all four bytes up front, so a failure leaves *pos where it was and the two reads
    // below can't fail.
    if (size - *pos < 4) return false;
    GetU16(d, size, pos, &lo);
    GetU16(d, size, pos, &hi);
    *v = lo | (hi << 16);
    return true;
}

bool IsHexGuid(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

void WriteArchiveString(std::vector<std::uint8_t>* out, std::string_view text) {
    const std::size_t n = text.size();
    // 0xFF and 0xFFFF in the shorter fields announce a longer one, so those lengths need the next
    // size up. 254 takes one byte; 300, or 0x012C, is written FF 2C 01; 65534 and above take seven
    // bytes.
    if (n < 0xFF) {
        out->push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        out->push_back(0xFF);
        PutU16(out, static_cast<std::uint32_t>(n));
    } else {
        out->push_back(0xFF);
        PutU16(out, 0xFFFF);
        PutU32(out, static_cast<std::uint32_t>(n));
    }
    out->insert(out->end(), text.begin(), text.end());
}

bool ReadArchiveString(const std::uint8_t* data, std::size_t size, std::size_t* pos, std::string* text) {
    std::uint32_t n = 0;
    if (!GetU8(data, size, pos, &n)) return false;
    if (n == 0xFF) {
        if (!GetU16(data, size, pos, &n)) return false;
        if (n == 0xFFFF && !GetU32(data, size, pos, &n)) return false;
    }
    // Compared with the bytes left rather than added to *pos, so a huge n can't overflow the sum.
    if (n > size - *pos) return false;
    text->assign(reinterpret_cast<const char*>(data) + *pos, n);
    *pos += n;
    return true;
}

// One 32-digit id gives 43 bytes: 2 for the count, 1 + 32 for the id and 4 + 4 for the integers.
std::vector<std::uint8_t> SerializeDragCollection(const CTarvoDragDropCollection& c) {
    std::vector<std::uint8_t> out;
    const std::size_t count = c.guids.size();
    if (count < 0xFFFF) {
        PutU16(&out, static_cast<std::uint32_t>(count));
    } else {
        PutU16(&out, 0xFFFF);
        PutU32(&out, static_cast<std::uint32_t>(count));
    }
    for (const std::string& g : c.guids) WriteArchiveString(&out, g);
    PutU32(&out, static_cast<std::uint32_t>(c.kind));
    PutU32(&out, static_cast<std::uint32_t>(c.source_view));
    return out;
}

bool ReadDragCollection(const std::uint8_t* data, std::size_t size, CTarvoDragDropCollection* out) {
    if (!data && size) return false;
    std::size_t pos = 0;
    std::uint32_t count = 0;
    if (!GetU16(data, size, &pos, &count)) return false;
    if (count == 0xFFFF && !GetU32(data, size, &pos, &count)) return false;
    // Every id takes at least its length byte, and the two integers follow.
    if (size - pos < 8 || count > size - pos - 8) return false;
    // Filled on the side, so *out stays untouched unless the whole buffer reads well.
    CTarvoDragDropCollection c;
    c.guids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string g;
        if (!ReadArchiveString(data, size, &pos, &g) || !IsHexGuid(g)) return false;
        c.guids.push_back(std::move(g));
    }
    std::uint32_t kind = 0, view = 0;
    if (!GetU32(data, size, &pos, &kind) || !GetU32(data, size, &pos, &view)) return false;
    if (pos != size) return false;
    c.kind = static_cast<std::int32_t>(kind);
    c.source_view = static_cast<std::int32_t>(view);
    *out = std::move(c);
    return true;
}

int PictureDragKind(const std::vector<bool>& local) {
    bool any_local = false, any_remote = false;
    for (bool l : local) (l ? any_local : any_remote) = true;
    if (any_local && any_remote) return kDragMixedPictures;
    // An empty list counts as local.
    return any_remote ? kDragRemotePictures : kDragLocalPictures;
}

std::vector<std::string> DragFileList(const std::vector<std::string>& guids,
                                      const std::function<bool(const std::string&, std::string*)>& lookup) {
    std::vector<std::string> files;
    for (const std::string& g : guids) {
        std::string path;
        // Ids without a path are skipped, so the result can be shorter than guids and its
        // positions need not match.
        if (lookup && lookup(g, &path) && !path.empty()) files.push_back(std::move(path));
    }
    return files;
}

}  // namespace controls
