// Whatever a phonebook file holds (hand-edited, cut, foreign), reading it
// gives items stored under their own names, and what is read writes back to
// a file that reads back the same: once a text has passed through the file,
// it stays as it is.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "contacts/PhonebookFile.h"

using namespace zept;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

using Items = std::vector<std::pair<std::string, std::string>>;

Items Walk(const TPhonebook& book) {
  Items out;
  for (const auto& e : book.Items) {
    Check(e.first == e.second.Name);
    out.emplace_back(e.second.Number, e.second.Name);
  }
  return out;
}

bool BreaksALine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TPhonebook first;
  ParsePhonebookText(bytes, first);
  const Items read = Walk(first);
  Check(read.size() <= size / 5);  // "LST||" at the least for each item

  const std::string written = PhonebookFileText(first);
  Check(written.compare(0, 3, "0\r\n") == 0);
  TPhonebook second;
  ParsePhonebookText(written, second);
  const Items again = Walk(second);
  bool plain = true;
  for (const auto& [number, name] : read) plain = plain && !BreaksALine(number) && !BreaksALine(name);
  if (plain) Check(again == read);
  TPhonebook third;
  ParsePhonebookText(PhonebookFileText(second), third);
  Check(Walk(third) == again);
  return 0;
}
