// The V.250 command line: a line from the host split into its commands,
// and the answer framed as echo, verbose or numeric result codes.
#include "PhoneModel.h"

#include <algorithm>
#include <cstdio>

#include "CommandArgs.h"

namespace zept::phonesim {

namespace {

const char* CmeText(int code) {
  switch (code) {
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 21: return "invalid index";
    case 22: return "not found";
    case 50: return "incorrect parameters";
    default: return "unknown";
  }
}

}  // namespace

void PhoneModel::OnCommandLine(const std::string& line) {
  if (keepHistory) commands_.push_back(line);
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if ((line[i] == 'A' && line[i + 1] == 'T') || (line[i] == 'a' && line[i + 1] == 't')) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;  // not a command line: ignored
  const std::string body = line.substr(at + 2);
  const std::uint64_t delay = replyDelayMs * 1000;
  std::vector<Part> parts;
  if (!Parse(body, parts)) {
    Emit(FinalText({Outcome::kError}), delay);
    return;
  }
  for (const Part& p : parts) {
    auto o = overrides.find(p.name);
    if (o != overrides.end()) {
      Emit(o->second, delay);
      return;
    }
  }
  std::string out;
  Result last;
  for (const Part& p : parts) {
    std::vector<std::string> info;
    last = Execute(p, info);
    out += InfoText(info);
    if (last.outcome != Outcome::kOk) break;
  }
  if (last.outcome != Outcome::kNone) out += FinalText(last);
  Emit(out, delay);
}

bool PhoneModel::Parse(const std::string& body, std::vector<Part>& parts) const {
  const std::size_t n = body.size();
  auto digitsFrom = [&](std::size_t j) {
    while (j < n && std::isdigit(static_cast<unsigned char>(body[j]))) ++j;
    return j;
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = body[i];
    if (c == ' ' || c == ';') {
      ++i;
      continue;
    }
    Part p;
    if (c == '+' || c == '*' || c == '^' || c == '$' || c == '%') {
      std::size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(body[j])) ||
                       std::string("!%-./:_").find(body[j]) != std::string::npos))
        ++j;
      if (j == i + 1) return false;
      p.name = Upper(body.substr(i, j - i));
      if (j < n && body[j] == '=') {
        if (j + 1 < n && body[j + 1] == '?') {
          p.op = 't';
          j += 2;
        } else {
          p.op = '=';
          std::size_t k = ++j;
          bool quoted = false;
          while (k < n && (quoted || body[k] != ';')) {
            if (body[k] == '"') quoted = !quoted;
            ++k;
          }
          p.arg = body.substr(j, k - j);
          j = k;
        }
      } else if (j < n && body[j] == '?') {
        p.op = '?';
        ++j;
      }
      while (j < n && body[j] == ' ') ++j;
      if (j < n && body[j] != ';') return false;
      i = j;
    } else if (c == '&') {
      if (i + 1 >= n || !std::isalpha(static_cast<unsigned char>(body[i + 1]))) return false;
      const std::size_t j = digitsFrom(i + 2);
      p.name = "&" + Upper(body.substr(i + 1, 1));
      p.arg = body.substr(i + 2, j - i - 2);
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'D') {
        p.name = "D";
        p.arg = body.substr(i + 1);
        i = n;
      } else if (u == 'S') {
        std::size_t j = digitsFrom(i + 1);
        if (j == i + 1 || j >= n) return false;
        p.name = "S" + body.substr(i + 1, j - i - 1);
        if (body[j] == '?') {
          p.op = '?';
          ++j;
        } else if (body[j] == '=') {
          p.op = '=';
          const std::size_t k = digitsFrom(j + 1);
          p.arg = body.substr(j + 1, k - j - 1);
          j = k;
        } else {
          return false;
        }
        i = j;
      } else {
        const std::size_t j = digitsFrom(i + 1);
        p.name = std::string(1, u);
        p.arg = body.substr(i + 1, j - i - 1);
        i = j;
      }
    } else {
      return false;
    }
    parts.push_back(p);
  }
  return true;
}

std::string PhoneModel::InfoText(const std::vector<std::string>& lines) const {
  if (lines.empty()) return "";
  std::string out;
  if (cur_.verbose) {
    out = "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
    return out + "\r\n";
  }
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string PhoneModel::FinalText(const Result& r) const {
  if (cur_.quiet) return "";
  if (r.outcome == Outcome::kError && !r.cmeText.empty())
    return cur_.verbose ? "\r\n+CME ERROR: " + r.cmeText + "\r\n" : "+CME ERROR: " + r.cmeText + "\r\n";
  if (r.outcome == Outcome::kError && r.cme >= 0 && (r.forced || cur_.cmee != 0)) {
    const std::string code = (!r.forced && cur_.cmee == 2) ? CmeText(r.cme) : std::to_string(r.cme);
    return cur_.verbose ? "\r\n+CME ERROR: " + code + "\r\n" : "+CME ERROR: " + code + "\r\n";
  }
  switch (r.outcome) {
    case Outcome::kOk: return cur_.verbose ? "\r\nOK\r\n" : "0\r";
    case Outcome::kNoCarrier: return cur_.verbose ? "\r\nNO CARRIER\r\n" : "3\r";
    case Outcome::kError: return cur_.verbose ? "\r\nERROR\r\n" : "4\r";
    case Outcome::kNone: break;
  }
  return "";
}

void PhoneModel::Unsolicited(const std::string& text) {
  if (!cur_.verbose) {
    static const std::map<std::string, std::string> codes = {
        {"RING", "2\r"}, {"NO CARRIER", "3\r"}, {"BUSY", "7\r"}, {"NO ANSWER", "8\r"}};
    auto it = codes.find(text);
    Emit(it != codes.end() ? it->second : text + "\r\n");
    return;
  }
  Emit("\r\n" + text + "\r\n");
}

}  // namespace zept::phonesim
