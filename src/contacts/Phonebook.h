// The in-memory phonebook: items keyed by name in unsigned byte order. A
// contact with several numbers comes from the phone as several entries of the
// same name; each stays an item of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zept {

struct TPhonebookItem {
  std::string Number;
  std::string Name;
};

class TPhonebookItems {
 public:
  // std::string orders by unsigned bytes (char_traits<char>::compare), which
  // is the order the phonebook file and FindName rely on.
  // Equal keys keep the order they were added in (multimap inserts at the
  // upper end of the equal range).
  using Map = std::multimap<std::string, TPhonebookItem>;

  // A new, empty item under `key`, after the items already under it.
  TPhonebookItem& Add(const std::string& key) { return FMap.emplace(key, TPhonebookItem{})->second; }
  // The first item under `key`, or null.
  const TPhonebookItem* Find(const std::string& key) const {
    const auto it = FMap.find(key);
    return it == FMap.end() ? nullptr : &it->second;
  }
  void Clear() { FMap.clear(); }
  std::size_t Count() const { return FMap.size(); }
  Map::const_iterator begin() const { return FMap.begin(); }
  Map::const_iterator end() const { return FMap.end(); }

 private:
  Map FMap;
};

struct TPhonebook {
  std::int32_t FirstIndex = 0;
  std::int32_t LastIndex = 0;
  std::int32_t UsedCount = 0;
  std::string Storage;
  // Where the book is saved once read whole; empty: nowhere.
  std::string File;
  TPhonebookItems Items;
};

}  // namespace zept
