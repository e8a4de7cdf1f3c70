#include "log/Log.h"

namespace zept {

void Tlog::Write(const std::string& message) {
  try {
    std::string record = FClock.NowText();
    record += ' ';
    record += message;
    record += '\n';
    // Text mode on Windows turns every LF into CR LF; doing it here keeps the
    // bytes on disk the same on every platform.
    std::string out;
    out.reserve(record.size() + 8);
    for (char c : record) {
      if (c == '\n') out += '\r';
      out += c;
    }
    FStream.open(FFileName, std::ios::out | std::ios::app | std::ios::binary);
    if (FStream.is_open()) {
      FStream.write(out.data(), static_cast<std::streamsize>(out.size()));
      FStream.flush();
    }
    FStream.close();
    FStream.clear();
  } catch (...) {
    FStream.clear();
  }
}

}  // namespace zept
