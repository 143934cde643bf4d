#pragma once
// The one list of the years that hold data: the years the month view offers, stored in the
// settings as the section "YEARS" ("Y0", "Y1", ... each a year).
//
// It lives once, in the live settings object (TIniEntries::Years); the settings load and
// save, the file layer (TFileIO::YearList is the same object), the month view and the data
// rebuild all read and change that one list:
//   - LoadSettings fills it from "YEARS" (years 1980 to 2099, each once) and adds the current
//     year; SaveSettings writes it back whole;
//   - a stored connection in a year not in the list adds that year (TFileIO::AddEntry);
//   - TFileIO::DeleteUser removes the user from the year file of every year in the list;
//   - TFileIO::DeleteYear removes the year;
//   - a rebuild over all stored years walks it, and adds the years whose files it finds.
// Whoever changes the list saves the settings afterwards (TFileIO::SaveSettings).
// The years keep the order in which they were added.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kalmora {

class TYearList {
public:
    TYearList() = default;
    TYearList(std::initializer_list<std::int32_t> years) {
        for (auto y : years) Add(y);
    }

    bool Contains(std::int32_t year) const { return std::find(years_.begin(), years_.end(), year) != years_.end(); }
    // Appends a year that is not in the list; true when it was added.
    bool Add(std::int32_t year) {
        if (Contains(year)) return false;
        years_.push_back(year);
        return true;
    }
    // True when the year was in the list.
    bool Remove(std::int32_t year) { return std::erase(years_, year) > 0; }
    void Clear() { years_.clear(); }

    const std::vector<std::int32_t>& Years() const { return years_; }
    // The years ascending (the order a year selector shows).
    std::vector<std::int32_t> Sorted() const {
        auto s = years_;
        std::sort(s.begin(), s.end());
        return s;
    }
    std::size_t size() const { return years_.size(); }
    bool empty() const { return years_.empty(); }
    auto begin() const { return years_.begin(); }
    auto end() const { return years_.end(); }
    bool operator==(const TYearList&) const = default;

private:
    std::vector<std::int32_t> years_;
};

} // namespace kalmora
