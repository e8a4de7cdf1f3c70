// Replays a phone from ZEPT's diagnostic log ("hardware.log"): each command
// is answered with the lines the log recorded after the same command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "PeerCore.h"

namespace zept::phonesim {

struct LogRecord {
  bool sent = false;  // a command ZEPT sent ("AT-out ..."), else a line it received
  std::string text;   // the command without line end, or the line with its CR LF
};

// Reads the log's bytes: records of "stamp SPACE message", every LF stored
// as CR LF. The stamp is a date, optionally followed by a time (and AM/PM).
std::vector<LogRecord> ParseHardwareLog(const std::string& bytes);

class ReplayPhone : public PeerCore {
 public:
  explicit ReplayPhone(const std::vector<LogRecord>& records);

  std::size_t CommandCount() const { return answers_.size(); }
  // Commands that had no recorded counterpart (answered ERROR).
  const std::vector<std::string>& Unknown() const { return unknown_; }

 protected:
  void OnCommandLine(const std::string& line) override;

 private:
  std::string prologue_;  // lines before the first command
  std::map<std::string, std::vector<std::string>> answers_;
  std::map<std::string, std::size_t> next_;
  std::vector<std::string> unknown_;
};

}  // namespace zept::phonesim
