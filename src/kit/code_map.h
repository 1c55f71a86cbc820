// Codes and a number for each, in open addressing, at most half full, grown by doubling: the
// codes a load's compact index could not place, and where each code first stood in a check.
#ifndef PROIZVODI_KIT_CODE_MAP_H
#define PROIZVODI_KIT_CODE_MAP_H

#include <cstddef>
#include <cstdint>

namespace proizvodi {

struct code_entry {
    std::uint32_t key;
    std::uint32_t value; // 0: a free slot
};

struct code_map {
    code_entry* slots;
    std::size_t mask; // slot count minus one; the count is a power of two
    std::size_t used;
};

// An empty map with its first slots. False, with nothing to close, without memory.
bool map_open(code_map* map);
void map_close(code_map* map);

// The value of `key`, 0 when the map has none.
std::uint32_t map_value(const code_map* map, std::uint32_t key);

// Whether one more key can be put without growing; grows when not. False without memory.
bool map_reserve(code_map* map);

// Whether another key fits without growing.
inline bool map_has_room(const code_map* map) {
    return (map->used + 1) * 2 <= map->mask + 1;
}

// The value `key` has, or, when it has none, 0 once it has `value` (not 0). Needs the room
// map_reserve makes.
std::uint32_t map_first(code_map* map, std::uint32_t key, std::uint32_t value);

} // namespace proizvodi

#endif
