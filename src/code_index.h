// The codes already in the list, so that a load does not scan the list once per record. Most
// codes take two bytes each in a compact table; the few it cannot place go to a plain set.
#ifndef PROIZVODI_CODE_INDEX_H
#define PROIZVODI_CODE_INDEX_H

#include "products.h"

#include <cstddef>
#include <cstdint>

// Codes in open addressing, at most half full, grown by doubling. Slot value 0 means empty, so
// the code 0 is kept apart.
struct code_set {
    std::uint32_t* slots;
    std::size_t mask; // slot count minus one; the count is a power of two
    std::size_t used;
    bool has_zero;
};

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
    code_set spill; // codes the table could not place near enough to their home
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

// Whether the index holds `code`; *probe says where it would go.
bool index_find(const code_index* index, std::int32_t code, code_probe* probe);

// Fetches where `code` would be into the cache, ahead of its lookup.
void index_prefetch(const code_index* index, std::int32_t code);

// Room for the code of *probe, so that adding it cannot fail once its node is linked; the
// probe is brought up to date when the index grows. False when memory ran out; the index
// then holds the same codes.
bool index_reserve(code_index* index, code_probe* probe);

// Adds the code of *probe, which the index does not hold, after index_reserve.
void index_add(code_index* index, const code_probe* probe);

#endif
