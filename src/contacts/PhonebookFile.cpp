#include "contacts/PhonebookFile.h"

namespace zept {
namespace {

// A byte 0, CR or LF would break the item's line; each becomes a space.
void AppendOneLine(std::string& out, const std::string& text) {
  for (char c : text) out.push_back(c == '\0' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

std::string PhonebookFileText(const TPhonebook& book) {
  std::string out = "0\r\n";
  out.reserve(out.size() + book.Items.Count() * 48);
  for (const auto& entry : book.Items) {
    out += "LST";
    AppendOneLine(out, entry.second.Number);
    out += "||";
    AppendOneLine(out, entry.second.Name);
    out += "\r\n";
  }
  return out;
}

bool WritePhonebookFile(FileSystem& files, const std::string& path, const TPhonebook& book) {
  return WriteFileWhole(files, path, PhonebookFileText(book));
}

// 0
// LST+79990000001||Ivan
void ParsePhonebookText(const std::string& data, TPhonebook& book) {
  book.Items.Clear();
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t lf = data.find('\n', start);
    if (lf == std::string::npos) lf = data.size();
    const std::string line = data.substr(start, lf - start);
    start = lf + 1;
    const std::size_t lst = line.find("LST");
    if (lst == std::string::npos) continue;
    const std::size_t bars = line.find("||");
    if (bars == std::string::npos) continue;  // no number/name split in this line
    // Number between "LST" and "||"; name after "||" less the line's last
    // character (the CR of the line end in a file written above).
    std::string number;
    if (bars > lst + 3) number = line.substr(lst + 3, bars - lst - 3);
    std::string name;
    if (line.size() > bars + 3) name = line.substr(bars + 2, line.size() - bars - 3);
    TPhonebookItem& item = book.Items.Add(name);
    item.Number = number;
    item.Name = name;
  }
}

void ReadPhonebookFile(FileSystem& files, const std::string& path, TPhonebook& book) {
  std::string data;
  if (!files.ReadWhole(path, data)) data.clear();
  ParsePhonebookText(data, book);
}

}  // namespace zept
