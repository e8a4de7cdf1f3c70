// The in-memory phonebook: items keyed by name in unsigned byte order.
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
  using Map = std::map<std::string, TPhonebookItem>;

  // The item under `key`, created empty when absent.
  TPhonebookItem& Store(const std::string& key) { return FMap[key]; }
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
  TPhonebookItems Items;
};

}  // namespace zept
