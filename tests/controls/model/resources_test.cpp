/*
 * Looks up embedded resources by kind and id, and checks that known ids are found while an unknown
 * id or a mismatched kind gives an empty result.
 */
#include "controls/model/resources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Resources, ShippedIdsAreEmbeddedAsPng) {
    for (int id : {6008, 6009, 6010, 14178}) {
        auto r = controls::FindResource(controls::ResourceKind::kBitmap, id);
        ASSERT_TRUE(r) << id;
        // The size must be checked first, because the comparison below reads four bytes of the
        // data.
        ASSERT_GT(r.size, 8u);
        EXPECT_EQ(std::memcmp(r.data, "\x89PNG", 4), 0) << id;
    }
    for (int id : {6112, 6129, 6131, 6116, 6148})
        EXPECT_TRUE(controls::FindResource(controls::ResourceKind::kIcon, id)) << id;
}

TEST(Resources, MissingIdOrWrongKindIsEmpty) {
    EXPECT_FALSE(controls::FindResource(controls::ResourceKind::kBitmap, 99999));
    EXPECT_FALSE(controls::FindResource(controls::ResourceKind::kIcon, 6008));  // a bitmap, not an icon
    EXPECT_FALSE(controls::FindResourceQuietly(controls::ResourceKind::kCursor, 6008));
}

}  // namespace
