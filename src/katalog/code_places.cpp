/*
 * An open-addressing hash table, allocated at the first insertion, in which first_place both looks
 * a code up and records it, growing the table beforehand when needed.
 */
#include "code_places.h"

#include <cstdlib>

void open_places(code_places* places) {
    places->slots = nullptr;
    places->mask = 0;
    places->used = 0;
}

void close_places(code_places* places) {
    std::free(places->slots);
    open_places(places);
}

// A one-to-one mixing of the code's bits, so that codes in a run spread over the table.
static std::size_t home(std::int32_t code, std::size_t mask) {
    std::uint32_t mixed = static_cast<std::uint32_t>(code) * 2654435761u;
    // The shift folds the high bits into the low ones, which are all the mask keeps.
    return (mixed ^ mixed >> 16) & mask;
}

// Ends only because a free slot always remains; codes are never removed singly, so a free slot
// proves absence.
static code_place* slot_of(code_place* slots, std::size_t mask, std::int32_t code) {
    std::size_t at = home(code, mask);
    while (slots[at].place != 0 && slots[at].code != code)
        at = (at + 1) & mask;
    return &slots[at];
}

static bool grow(code_places* places) {
    std::size_t size = places->slots ? (places->mask + 1) * 2 : 1024;
    code_place* slots = static_cast<code_place*>(std::calloc(size, sizeof(code_place)));
    if (!slots)
        return false;
    // Slots depend on the mask, so each code is placed anew.
    for (std::size_t i = 0; places->slots && i <= places->mask; ++i)
        if (places->slots[i].place != 0)
            *slot_of(slots, size - 1, places->slots[i].code) = places->slots[i];
    std::free(places->slots);
    places->slots = slots;
    places->mask = size - 1;
    return true;
}

// An empty table gives 2 > 1 and so allocates before probing; with 1024 slots, the 513th code
// gives 1026 > 1024 and doubles it. `place` must not be 0.
bool first_place(code_places* places, std::int32_t code, std::uint32_t place,
                 std::uint32_t* earlier) {
    // at most half full, so that runs stay short
    if ((places->used + 1) * 2 > places->mask + 1 && !grow(places))
        return false;
    code_place* slot = slot_of(places->slots, places->mask, code);
    *earlier = slot->place;
    if (slot->place == 0) {
        slot->code = code;
        slot->place = place;
        ++places->used;
    }
    return true;
}
