/*
 * Pins down the list types behind the telephone data: how categories get their ids, who owns the
 * objects in an internal list, and the state and sort order of a cache. Category entries are
 * reached in two ways, by position (Items, Delete) and by id (UpdateCategory, DeleteCategory,
 * GetCategoryName). A bad position throws, while an unknown id is quietly ignored or gives an
 * empty name. Ids may occur twice, and several tests depend on that.
 */
#include "settings/TelTypes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kalmora;

namespace {

TCategory category(std::uint8_t id, const std::string& name) {
    TCategory c;
    c.id = id;
    c.Name = name;
    return c;
}

// Add stores the id as given, gaps and duplicates included, whereas AddCategory picks one itself.
// Ids have to fit into 0 to 255 because of the cast.
void fillWithIds(TCategoryList& list, const std::vector<int>& ids) {
    for (int id : ids) list.Add(category(static_cast<std::uint8_t>(id), "C" + std::to_string(id)));
}

} // namespace

TEST(TCategoryListTest, AddCategoryTakesTheLowestFreeIdFromOne) {
    struct Case {
        std::vector<int> ids;
        int expected;
    };
    // The order of the ids and any duplicates must not matter: {4, 3, 2, 1} gives 5 and {1, 1, 2}
    // gives 3. {255} gives 1, so the search is for a gap and not for the highest id plus one.
    const Case cases[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{2, 3}, 1}, {{4, 3, 2, 1}, 5}, {{1, 1, 2}, 3}, {{255}, 1},
    };
    for (const auto& c : cases) {
        TCategoryList list;
        fillWithIds(list, c.ids);
        // The id 77 is a decoy that AddCategory must replace, in the stored entry and in the
        // caller's record alike.
        TCategory rec = category(77, "Neu");
        rec.Reserved.fill(0xAA);
        rec.Kept = {1, 2, 3, 4};
        ASSERT_TRUE(list.AddCategory(rec));
        EXPECT_EQ(rec.id, c.expected);
        const TCategory& stored = list.Items(list.Count() - 1);
        EXPECT_EQ(stored.id, c.expected);
        EXPECT_EQ(stored.Name, "Neu");
        EXPECT_EQ(stored.Kept, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
        for (auto b : stored.Reserved) EXPECT_EQ(b, 0);
        // The caller's reserved bytes are its own.
        EXPECT_EQ(rec.Reserved[0], 0xAA);
    }
}

TEST(TCategoryListTest, AddCategoryRefusesWhenEveryIdIsInUse) {
    TCategoryList list;
    // The counter is an int: an 8-bit one would wrap from 255 to 0 and the loop would not end.
    for (int id = 1; id <= 255; ++id) fillWithIds(list, {id});
    TCategory rec = category(9, "zu viel");
    EXPECT_FALSE(list.AddCategory(rec));
    EXPECT_EQ(list.Count(), 255);
    EXPECT_EQ(rec.id, 9);  // unchanged: id 0 ("no category") is never given

    // Deleting 200 opens the single gap, so the next id given out has to be 200.
    list.DeleteCategory(200);
    ASSERT_TRUE(list.AddCategory(rec));
    EXPECT_EQ(rec.id, 200);
}

TEST(TCategoryListTest, UpdateDeleteAndNameLookUp) {
    TCategoryList list;
    fillWithIds(list, {1, 2, 2, 3});
    // The record's own id 9 must not be stored. UpdateCategory keeps id 2, changes both entries
    // that have it and zeroes their reserved bytes.
    TCategory changed = category(9, "Privat");
    changed.Reserved.fill(1);
    list.UpdateCategory(2, changed);
    EXPECT_EQ(list.Items(1).id, 2);
    EXPECT_EQ(list.Items(1).Name, "Privat");
    EXPECT_EQ(list.Items(2).Name, "Privat");
    EXPECT_EQ(list.Items(2).Reserved[0], 0);
    EXPECT_EQ(list.GetCategoryName(2), "Privat");
    EXPECT_EQ(list.GetCategoryName(9), "");
    EXPECT_EQ(list.GetCategoryName(0), "");

    list.DeleteCategory(2);  // only the first entry with the id
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetCategoryName(2), "Privat");
    list.DeleteCategory(42);  // none: nothing happens
    EXPECT_EQ(list.Count(), 3);
}

TEST(TCategoryListTest, DeleteOutsideTheListIsARangeError) {
    TCategoryList list;
    fillWithIds(list, {1, 2});
    // Delete takes a position, unlike DeleteCategory. With two entries 0 and 1 are valid, and a
    // refused call leaves the count at 2.
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.Items(2), std::out_of_range);
    EXPECT_EQ(list.Count(), 2);
    list.Delete(1);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TInternalListTest, CreateClearAndDeleteFreeTheOwnedObjects) {
    TInternalList list;
    EXPECT_EQ(list.year, -1);
    EXPECT_EQ(list.period, -1);
    auto info = std::make_unique<TInternalInfoClass>();
    EXPECT_EQ(info->index, -1);
    EXPECT_EQ(info->marker, 0);
    // The list takes over the object, and info is null from here on, which is why its defaults are
    // checked first.
    list.Add("ANNA", std::move(info));
    list.Add("BEN", std::make_unique<TInternalInfoClass>());
    // Added without an object, so Objects(2) is null and deleting that entry has nothing to free.
    list.Add("NOBODY");
    EXPECT_EQ(list.IndexOf("BEN"), 1);
    EXPECT_EQ(list.Objects(2), nullptr);
    EXPECT_THROW(list.Delete(3), std::out_of_range);
    list.Delete(2);  // the last entry, which has no object
    list.Delete(1);  // the last entry again, with its object (ASan reports a leak otherwise)
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

TEST(TCacheClassTest, StartsStaleAndEmptyAndSortsByKey) {
    TCacheClass cache;
    EXPECT_TRUE(cache.stale);
    EXPECT_EQ(cache.records.Count(), 0);
    EXPECT_EQ(cache.period, 0);
    TConnectionRecord rec{};
    rec[0] = 7;
    // The arguments are record, index, serial and a further key value. Sorting must put serial 1
    // before serial 3 and move each object along with its key: index -1 goes first, and the record
    // marked with 7 second.
    cache.records.Add(rec, 2, 3, 0);
    cache.records.Add(TConnectionRecord{}, -1, 1, 0);
    cache.records.Sort();
    EXPECT_EQ(cache.records.At(0).serial, 1);
    EXPECT_EQ(cache.records.Objects(0)->index, -1);
    EXPECT_EQ(cache.records.Objects(1)->record[0], 7);
    EXPECT_EQ(cache.records.Objects(1)->index, 2);
}
