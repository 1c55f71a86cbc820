// The map of codes: every key keeps the value it first had, through every doubling, the key 0
// and keys that crowd one home slot among them.
#include "kit/code_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace proizvodi; // the module's own parts

namespace {

TEST(CodeMap, EveryKeyKeepsItsFirstValueAsTheMapGrows) {
    // keys that differ only in their high bits, in their low bits, and at random, with 0
    std::vector<std::uint32_t> keys = {0, 0xFFFFFFFFu};
    for (std::uint32_t i = 1; i < 3000; ++i) {
        keys.push_back(i << 20);
        keys.push_back(i);
        keys.push_back(i * 2654435761u);
    }
    code_map map;
    ASSERT_TRUE(map_open(&map));
    std::vector<std::uint32_t> value_of;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(map_reserve(&map));
        std::uint32_t first = map_value(&map, keys[i]);
        EXPECT_EQ(first, map_first(&map, keys[i], static_cast<std::uint32_t>(i + 1)));
        value_of.push_back(first ? first : static_cast<std::uint32_t>(i + 1));
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(value_of[i], map_value(&map, keys[i])) << "key " << keys[i];
    // a second offer of each key gives the first value back and adds nothing
    std::size_t used = map.used;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(map_reserve(&map));
        ASSERT_EQ(value_of[i], map_first(&map, keys[i], 7)) << "key " << keys[i];
    }
    EXPECT_EQ(used, map.used);
    EXPECT_EQ(0u, map_value(&map, 12345678u)) << "a key never put";
    map_close(&map);
}

} // namespace
