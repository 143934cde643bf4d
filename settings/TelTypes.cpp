/*
 * Holds category records in list order and reaches them in two ways, by position through
 * checkListIndex or by id through a search. AddCategory hands out the ids, whereas Add stores a
 * record with the id it brings. Each record has its own allocation, so a reference from Items
 * survives later additions.
 */
#include "settings/TelTypes.h"

namespace kalmora {

TCategory& TCategoryList::Items(int index) { return *FItems[checkListIndex(index, FItems.size())]; }
const TCategory& TCategoryList::Items(int index) const { return *FItems[checkListIndex(index, FItems.size())]; }

void TCategoryList::Clear() { FItems.clear(); }

int TCategoryList::Add(const TCategory& record) {
    FItems.push_back(std::make_unique<TCategory>(record));
    return Count() - 1;
}

void TCategoryList::Delete(int index) {
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(checkListIndex(index, FItems.size())));
}

bool TCategoryList::AddCategory(TCategory& record) {
    // Lowest id from 1 upward that no entry has; id 0 means "no category" and is never given.
    std::array<bool, 256> used{};
    for (const auto& item : FItems) used[item->id] = true;
    // Ids 1, 2 and 4 in use give 3; with all 255 taken the result is false and record is
    // unchanged.
    int candidate = 1;
    while (candidate <= 255 && used[static_cast<std::size_t>(candidate)]) ++candidate;
    if (candidate > 255) return false;
    TCategory copy = record;
    copy.id = static_cast<std::uint8_t>(candidate);
    copy.Reserved.fill(0);
    Add(copy);
    record.id = copy.id;
    return true;
}

void TCategoryList::DeleteCategory(std::uint8_t id) {
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->id == id) {
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void TCategoryList::UpdateCategory(std::uint8_t id, const TCategory& record) {
    for (auto& item : FItems) {
        if (item->id != id) continue;
        *item = record;
        // record may carry another id, so the entry's own is put back; the loop then goes on to
        // further entries with the same id.
        item->id = id;
        item->Reserved.fill(0);
    }
}

std::string TCategoryList::GetCategoryName(std::uint8_t id) const {
    for (const auto& item : FItems)
        if (item->id == id) return item->Name;
    return {};
}

} // namespace kalmora
