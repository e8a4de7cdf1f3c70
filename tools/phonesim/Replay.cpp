#include "Replay.h"

#include <cctype>

namespace zept::phonesim {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool TimeLike(const std::string& t) {
  if (t.empty() || t.find(':') == std::string::npos) return false;
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  return true;
}

}  // namespace

std::vector<LogRecord> ParseHardwareLog(const std::string& bytes) {
  // Undo the text mode of the writer, where every LF became CR LF. A file
  // with a bare LF has been converted on its way already.
  bool textMode = true;
  for (std::size_t i = 0; i < bytes.size() && textMode; ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) textMode = false;
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (textMode && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  std::vector<LogRecord> records;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    const std::size_t eol = text.find('\n', pos);
    const std::size_t sp = text.find(' ', pos);
    if (sp == std::string::npos || (eol != std::string::npos && sp > eol) ||
        !std::isdigit(static_cast<unsigned char>(text[pos]))) {
      if (eol == std::string::npos) break;  // not a record: skip the line
      pos = eol + 1;
      continue;
    }
    std::size_t q = sp + 1;
    std::size_t next = text.find(' ', q);
    if (next != std::string::npos && TimeLike(text.substr(q, next - q))) {
      q = next + 1;
      next = text.find(' ', q);
      if (next != std::string::npos) {
        const std::string half = Upper(text.substr(q, next - q));
        if (half == "AM" || half == "PM") q = next + 1;
      }
    }
    LogRecord r;
    const std::size_t end = text.find('\n', q);
    if (text.compare(q, 10, "ZEPT-info ") == 0) {
      // ZEPT's own notes (start, failed opens): neither sent nor received.
      pos = end == std::string::npos ? n : end + 1;
      continue;
    }
    if (text.compare(q, 7, "AT-out ") == 0) {
      r.sent = true;
      r.text = text.substr(q + 7, end == std::string::npos ? std::string::npos : end - q - 7);
      pos = end == std::string::npos ? n : end + 1;
    } else {
      if (end == std::string::npos) break;  // a torn last record
      r.text = text.substr(q, end + 1 - q);
      pos = end + 1;
      if (pos < n && text[pos] == '\n') ++pos;  // the record's own line end
    }
    records.push_back(r);
  }
  return records;
}

ReplayPhone::ReplayPhone(const std::vector<LogRecord>& records) {
  std::string* current = &prologue_;
  for (const LogRecord& r : records) {
    if (r.sent) {
      auto& list = answers_[r.text];
      list.emplace_back();
      current = &list.back();
    } else {
      *current += r.text;
    }
  }
}

void ReplayPhone::OnCommandLine(const std::string& line) {
  if (!prologue_.empty()) {
    Emit(prologue_);
    prologue_.clear();
  }
  auto it = answers_.find(line);
  if (it == answers_.end()) {
    for (auto i = answers_.begin(); i != answers_.end(); ++i) {
      if (Upper(i->first) == Upper(line)) {
        it = i;
        break;
      }
    }
  }
  if (it == answers_.end()) {
    unknown_.push_back(line);
    Emit("\r\nERROR\r\n");
    return;
  }
  std::size_t& k = next_[it->first];
  Emit(it->second[k]);
  if (k + 1 < it->second.size()) ++k;
}

}  // namespace zept::phonesim
