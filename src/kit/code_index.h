// The codes already in the list, so that a load does not scan the list once per record. Most
// codes take two bytes each in a compact table; the few it cannot place go to a plain set.
#ifndef PROIZVODI_CODE_INDEX_H
#define PROIZVODI_CODE_INDEX_H

#include "kit/code_map.h"
#include <proizvodi/record.h>

#include <cstddef>
#include <cstdint>

namespace proizvodi {

// Codes mixed by a multiplication that loses nothing (an odd factor, modulo 2^32); a mixed
// code h has its home slot at h / divisor and keeps only the rest, h % divisor. A slot holds
// (distance from home + 1) * divisor + rest, 0 when empty, so that along a run of full slots
// the mixed codes ascend and a search stops at the first slot holding less than it seeks.
struct code_table {
    std::uint16_t* slots;
    std::uint32_t count;     // slots
    std::uint32_t divisor;   // 2^32 / count, rounded up
    std::uint64_t inverse;   // 2^64 / divisor, rounded up: divides by multiplying
    std::uint32_t reach;     // the farthest from home a slot can place a code
    std::size_t used, limit; // codes held, and how many it holds before it grows
};

struct code_index {
    code_table table;
    code_map spill; // codes the table could not place near enough to their home
};

// Where a code is in the compact table, or would go: a slot and the value it holds or would
// hold there; not `near` when that is farther from home than a slot can say.
struct code_spot {
    std::uint32_t slot, value;
    bool near;
};

// A code looked up: valid until the index changes.
struct code_probe {
    std::uint32_t key; // the code, mixed
    code_spot spot;
};

// An index of the codes of the list at `first`, with room for `expected` more without
// growing. False, with nothing to close, when memory ran out.
bool index_open(code_index* index, const product_node* first, std::size_t expected);
void index_close(code_index* index);

// The lookups and the common adds are defined below, where a load's loop can take them in
// whole: a call each would cost about as much as the work. Growing, the set and moving codes
// along a run are out of line.
namespace code_index_parts {

inline std::uint32_t mixed(std::int32_t code) {
    return static_cast<std::uint32_t>(code) * 0x9E3779B1u; // odd: a one-to-one mixing
}

// key / divisor, exactly for every 32-bit key (a 64-bit inverse suffices), without the slow
// division instruction: the high half of key * inverse, from 32-bit halves.
inline std::uint32_t home_of(const code_table* table, std::uint32_t key) {
    std::uint64_t high = (table->inverse >> 32) * key;
    std::uint64_t low = (table->inverse & 0xFFFFFFFFu) * key;
    return static_cast<std::uint32_t>((high + (low >> 32)) >> 32);
}

inline code_spot table_seek(const code_table* table, std::uint32_t key) {
    std::uint32_t i = home_of(table, key);
    std::uint32_t value = table->divisor + (key - i * table->divisor); // distance 0, and the rest
    for (std::uint32_t distance = 0;; ++distance) {
        if (table->slots[i] <= value) // empty, or a larger code: the key is here or goes here
            return {i, value, true};
        if (distance == table->reach)
            return {i, value, false};
        value += table->divisor;
        i = i + 1 == table->count ? 0 : i + 1;
    }
}

bool room_for_add(code_index* index, code_probe* probe);
void add_moving(code_index* index, const code_probe* probe);

} // namespace code_index_parts

// Whether the index holds `code`; *probe says where it would go.
inline bool index_find(const code_index* index, std::int32_t code, code_probe* probe) {
    using namespace code_index_parts;
    probe->key = mixed(code);
    probe->spot = table_seek(&index->table, probe->key);
    if (probe->spot.near && index->table.slots[probe->spot.slot] == probe->spot.value)
        return true;
    const code_map* spill = &index->spill;
    return spill->used > 0 && map_value(spill, probe->key) != 0;
}

// Fetches where `code` would be into the cache, ahead of its lookup.
inline void index_prefetch(const code_index* index, std::int32_t code) {
#if defined(__GNUC__) || defined(__clang__)
    using namespace code_index_parts;
    __builtin_prefetch(&index->table.slots[home_of(&index->table, mixed(code))]);
#else
    (void)index;
    (void)code;
#endif
}

// Room for the code of *probe, so that adding it cannot fail once its node is linked; the
// probe is brought up to date when the index grows. False when memory ran out; the index
// then holds the same codes.
inline bool index_reserve(code_index* index, code_probe* probe) {
    if (index->table.used < index->table.limit && map_has_room(&index->spill))
        return true;
    return code_index_parts::room_for_add(index, probe);
}

// Adds the code of *probe, which the index does not hold, after index_reserve.
inline void index_add(code_index* index, const code_probe* probe) {
    code_table* table = &index->table;
    if (probe->spot.near && table->slots[probe->spot.slot] == 0) { // nothing to move on
        table->slots[probe->spot.slot] = static_cast<std::uint16_t>(probe->spot.value);
        ++table->used;
        return;
    }
    code_index_parts::add_moving(index, probe);
}

} // namespace proizvodi

#endif
