// The map of codes, its slots a pair of numbers each.
#include "kit/code_map.h"

#include <cstdint>
#include <cstdlib>

namespace proizvodi {

// Fibonacci hashing spreads keys that differ only in high or low bits alike.
static std::size_t home(std::uint32_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The slot that holds `key`, or the free one where it would go.
static code_entry* slot_of(code_entry* slots, std::size_t mask, std::uint32_t key) {
    std::size_t at = home(key, mask);
    while (slots[at].value != 0 && slots[at].key != key)
        at = (at + 1) & mask;
    return &slots[at];
}

static code_entry* slots_for(std::size_t count) {
    return static_cast<code_entry*>(std::calloc(count, sizeof(code_entry)));
}

bool map_open(code_map* map) {
    map->mask = 1023;
    map->used = 0;
    map->slots = slots_for(map->mask + 1);
    return map->slots != nullptr;
}

void map_close(code_map* map) {
    std::free(map->slots);
    map->slots = nullptr;
}

std::uint32_t map_value(const code_map* map, std::uint32_t key) {
    return slot_of(map->slots, map->mask, key)->value;
}

static bool grow(code_map* map) {
    std::size_t count = (map->mask + 1) * 2;
    if (count > SIZE_MAX / sizeof(code_entry) / 2)
        return false;
    code_entry* slots = slots_for(count);
    if (!slots)
        return false;
    for (std::size_t i = 0; i <= map->mask; ++i)
        if (map->slots[i].value != 0)
            *slot_of(slots, count - 1, map->slots[i].key) = map->slots[i];
    std::free(map->slots);
    map->slots = slots;
    map->mask = count - 1;
    return true;
}

bool map_reserve(code_map* map) {
    return map_has_room(map) || grow(map);
}

std::uint32_t map_first(code_map* map, std::uint32_t key, std::uint32_t value) {
    code_entry* slot = slot_of(map->slots, map->mask, key);
    if (slot->value != 0)
        return slot->value;
    *slot = {key, value};
    ++map->used;
    return 0;
}

} // namespace proizvodi
