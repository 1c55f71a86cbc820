#include "kit/code_index.h"

#include "host/memory.h"

#include <cstdlib>

namespace proizvodi {

using namespace code_index_parts;

// The compact table. 2^32 / 2^20 leaves rests below 4,096, so that 16 bits still say
// distances up to 14; larger tables leave smaller rests and room for farther distances.
constexpr std::uint32_t min_slots = 1u << 20;
// A 32-bit process could never hold 2^31 two-byte slots, nor the nodes to fill them.
constexpr std::uint32_t max_slots = sizeof(void*) >= 8 ? 1u << 31 : 1u << 28;
constexpr std::uint32_t max_reach = 255;
// Past this many full slots after the place of a new code, it goes to the set instead: the
// codes in between would all have to move.
constexpr std::uint32_t max_moves = 256;

static std::uint32_t next_slot(const code_table* table, std::uint32_t i) {
    return i + 1 == table->count ? 0 : i + 1;
}

static bool table_alloc(code_table* table, std::uint32_t count) {
    // calloc refuses a size that count * 2 bytes would overflow
    table->slots = static_cast<std::uint16_t*>(std::calloc(count, sizeof(std::uint16_t)));
    if (!table->slots)
        return false;
    // every slot is as likely to be touched as any other, so the table is all faulted in soon
    host_advise_huge_pages(table->slots, std::size_t{count} * sizeof(std::uint16_t));
    table->count = count;
    table->divisor = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + count - 1) / count);
    table->inverse = UINT64_MAX / table->divisor + 1;
    std::uint32_t reach = 65536 / table->divisor - 2; // the largest slot value still fits
    table->reach = reach < max_reach ? reach : max_reach;
    table->used = 0;
    table->limit = count / 2; // half full at most: runs stay short, and so do the moves
    return true;
}

// A table for `codes` codes; the smallest one when memory for that many is not there, so
// that a load goes as far as memory lets it.
static bool table_open(code_table* table, std::size_t codes) {
    std::size_t wanted = codes < max_slots / 2 ? codes * 2 + 2 : max_slots;
    std::uint32_t count = wanted > min_slots ? static_cast<std::uint32_t>(wanted) : min_slots;
    return table_alloc(table, count) || (count > min_slots && table_alloc(table, min_slots));
}

// Whether the codes from slot `i` up to the next empty slot can all move one slot on.
static bool can_move_on(const code_table* table, std::uint32_t i) {
    std::uint32_t at_reach = (table->reach + 1) * table->divisor;
    for (std::uint32_t moves = 0; moves < max_moves; ++moves) {
        std::uint32_t held = table->slots[i];
        if (held == 0)
            return true;
        if (held >= at_reach)
            return false;
        i = next_slot(table, i);
    }
    return false;
}

// Puts `value` in slot `i`, and each code after it up to the next empty slot one slot on.
static void move_in(code_table* table, std::uint32_t i, std::uint32_t value) {
    for (;;) {
        std::uint32_t held = table->slots[i];
        table->slots[i] = static_cast<std::uint16_t>(value);
        if (held == 0)
            return;
        value = held + table->divisor; // one slot farther from its home
        i = next_slot(table, i);
    }
}

// Places a key the table does not hold at its spot, in order. False when the spot is too far
// from home or too many codes would move; the table is then as it was.
static bool table_place(code_table* table, code_spot spot) {
    if (!spot.near || !can_move_on(table, spot.slot))
        return false;
    move_in(table, spot.slot, spot.value);
    ++table->used;
    return true;
}

// The key held in slot `i`, from its distance and rest.
static std::uint32_t table_key_at(const code_table* table, std::uint32_t i) {
    std::uint32_t held = table->slots[i];
    std::uint32_t distance = held / table->divisor - 1;
    std::uint32_t home = i >= distance ? i - distance : i + table->count - distance;
    return home * table->divisor + held % table->divisor;
}

// Twice the slots, every key moved over. False, with the index as it was, when memory ran out.
static bool index_grow(code_index* index) {
    const code_table* old = &index->table;
    code_table bigger;
    if (old->count >= max_slots || !table_alloc(&bigger, old->count * 2))
        return false;
    for (std::uint32_t i = 0; i < old->count; ++i) {
        if (old->slots[i] == 0)
            continue;
        std::uint32_t key = table_key_at(old, i);
        if (table_place(&bigger, table_seek(&bigger, key)))
            continue;
        // a key may stand in both: the set only ever adds to what the table says
        if (!map_reserve(&index->spill)) {
            std::free(bigger.slots);
            return false;
        }
        map_first(&index->spill, key, 1);
    }
    std::free(index->table.slots);
    index->table = bigger;
    return true;
}

// Grows the table when it is full, then makes room in the set, which growing may have added
// to.
bool code_index_parts::room_for_add(code_index* index, code_probe* probe) {
    if (index->table.used >= index->table.limit) {
        if (!index_grow(index))
            return false;
        probe->spot = table_seek(&index->table, probe->key);
    }
    return map_reserve(&index->spill);
}

// An add that moves codes along a run, or puts the code in the set.
void code_index_parts::add_moving(code_index* index, const code_probe* probe) {
    if (!table_place(&index->table, probe->spot))
        map_first(&index->spill, probe->key, 1);
}

void index_close(code_index* index) {
    std::free(index->table.slots);
    map_close(&index->spill);
}

bool index_open(code_index* index, const product_node* first, std::size_t expected) {
    std::size_t listed = 0;
    for (const product_node* node = first; node; node = node->next)
        ++listed;
    if (!map_open(&index->spill))
        return false;
    std::size_t codes = listed + expected < listed ? SIZE_MAX : listed + expected;
    if (!table_open(&index->table, codes)) {
        map_close(&index->spill);
        return false;
    }
    for (const product_node* node = first; node; node = node->next) {
        code_probe probe;
        index_find(index, node->data.code, &probe); // the list's codes are distinct
        if (!index_reserve(index, &probe)) {
            index_close(index);
            return false;
        }
        index_add(index, &probe);
    }
    return true;
}

} // namespace proizvodi
