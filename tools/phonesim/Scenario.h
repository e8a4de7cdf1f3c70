// The line language shared by scenario files and live events: one
// statement per line, words separated by blanks, double quotes around words
// with blanks (with \r \n \t \" \\ and \xHH escapes inside). README.md
// documents every statement.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "PhoneModel.h"

namespace zept::phonesim {

// What a statement may ask of whoever runs the model: the link and the end
// of the program belong to the server on a real line.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Drop(PhoneModel& m) { m.Drop(); }
  virtual void Return(PhoneModel& m) { m.Return(); }
  virtual void Quit() {}
};

std::vector<std::string> SplitWords(const std::string& line, std::string& error);

// Applies one statement now (or, for "at MS ..." and "after MS ...",
// schedules it; `m` and `sink` must outlive the schedule). Returns
// false with `error` set when the statement is not understood; blank lines
// and comments are fine.
bool ApplyStatement(PhoneModel& m, const std::string& line, EventSink& sink, std::string& error);

// Applies a whole scenario; `error` names the first bad line.
bool LoadScenario(PhoneModel& m, std::istream& in, EventSink& sink, std::string& error);

// The phone `zept-phonesim` serves without a scenario.
void LoadDemo(PhoneModel& m);

}  // namespace zept::phonesim
