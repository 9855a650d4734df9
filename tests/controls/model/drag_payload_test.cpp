/*
 * Pins the byte block that carries a dragged set of ids, from the exact bytes of one album to the
 * refusal of malformed input. The layout is a count, then a length and the characters for each id,
 * then eight bytes for the two numbers. SerializeDragCollection writes it and ReadDragCollection
 * must give back an equal collection, while the string pair is tested alone where its length
 * prefix changes form. The last test covers the choice of picture kind and the list of file paths.
 */
#include "controls/model/drag_payload.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {
// Both ids have 32 hex digits, the form the reader accepts. G1 mixes upper and lower case, so an
// exact round trip also shows that case is kept.
const std::string G1 = "0123456789ABCDEF0123456789abcdef";
const std::string G2 = "FEDCBA9876543210FEDCBA9876543210";
}  // namespace

TEST(DragPayload, OneAlbumIsFortyThreeBytes) {
    const auto bytes = SerializeDragCollection({{G1}, kDragAlbums, kDragFromAlbumTree});
    // Count 1 as two little-endian bytes, then 0x20 = 32 for the id length, so 3 + 32 + 8 = 43
    // bytes.
    std::vector<std::uint8_t> expected = {0x01, 0x00, 0x20};
    expected.insert(expected.end(), G1.begin(), G1.end());
    for (std::uint8_t b : {3, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), 43u);
}

TEST(DragPayload, RoundTripsAndKeepsOrder) {
    for (const CTarvoDragDropCollection& c :
         {CTarvoDragDropCollection{{}, kDragContacts, kDragFromContactTree},
          CTarvoDragDropCollection{{G2, G1, G2}, kDragMixedPictures, kDragFromThumbnails}}) {
        const auto bytes = SerializeDragCollection(c);
        // Each id costs one length byte plus 32 characters: no ids give 10 bytes, three give 109.
        // The repeated G2 must survive, as the list is not a set.
        EXPECT_EQ(bytes.size(), 2 + 33 * c.guids.size() + 8);
        CTarvoDragDropCollection back;
        ASSERT_TRUE(ReadDragCollection(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(back, c);
    }
}

TEST(DragPayload, LengthEscapesAtTheirEdges) {
    // One byte holds lengths up to 254. From 255 on, 0xFF announces a 16-bit length, and 0xFFFE
    // already needs the 32-bit form behind FF FF FF.
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> head;
    } cases[] = {
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        const std::string text(c.length, 'x');
        WriteArchiveString(&out, text);
        // Must stop the test on a mismatch, because std::equal below reads as many bytes of out as
        // head has.
        ASSERT_EQ(out.size(), c.head.size() + c.length);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin())) << c.length;
        std::size_t pos = 0;
        std::string back;
        ASSERT_TRUE(ReadArchiveString(out.data(), out.size(), &pos, &back));
        EXPECT_EQ(back, text);
        EXPECT_EQ(pos, out.size());
        pos = 0;
        EXPECT_FALSE(ReadArchiveString(out.data(), out.size() - 1, &pos, &back)) << c.length;
    }
}

TEST(DragPayload, HostileBlocksReadAsAbsent) {
    const auto good = SerializeDragCollection({{G1}, kDragAlbums, 0});
    auto with = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    // In the good block bytes 0 and 1 are the count, 2 the id length, 3 to 34 the id and 35 to 42
    // the numbers.
    std::vector<std::vector<std::uint8_t>> blocks = {
        {},
        {0x01},
        std::vector<std::uint8_t>(good.begin(), good.end() - 1),                    // short
        with([](auto& b) { b.push_back(0); }),                                      // oversized
        with([](auto& b) { b[0] = 2; }),                                            // count beyond the data
        with([](auto& b) { b[0] = 0xFF; b[1] = 0xFF; }),                            // escaped count, no room
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0},               // huge count
        with([](auto& b) { b[2] = 0x1F; }),                                         // a 31-character id
        with([](auto& b) { b[5] = 'g'; }),                                          // not hex
        with([](auto& b) { b[2] = 0xFF; }),                                         // escaped length past the end
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Filled beforehand to show that a refused block leaves the caller's ids untouched.
        CTarvoDragDropCollection out{{"keep"}, 9, 9};
        EXPECT_FALSE(ReadDragCollection(blocks[i].data(), blocks[i].size(), &out)) << i;
        EXPECT_EQ(out.guids, std::vector<std::string>{"keep"}) << i;
    }
}

TEST(DragPayload, PictureKindsAndFileList) {
    EXPECT_EQ(PictureDragKind({true, true}), kDragLocalPictures);
    EXPECT_EQ(PictureDragKind({true, true, false}), kDragMixedPictures);
    EXPECT_EQ(PictureDragKind({false}), kDragRemotePictures);
    // Two ways to drop out of the list: "C" has no path at all, and G2 is found but with an empty
    // path.
    const auto files = DragFileList({G1, G2, "C"}, [](const std::string& g, std::string* path) {
        if (g == "C") return false;
        *path = g == G1 ? "/p/a.jpg" : "";
        return true;
    });
    EXPECT_EQ(files, std::vector<std::string>{"/p/a.jpg"});
}
