// A mobile phone as seen through its AT command interface: V.250 command
// lines with echo and verbose or numeric result codes, the 27.007 status,
// call and phonebook commands, rings with caller reports on a timer, and
// the refusals and faults that real phones show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PeerCore.h"

namespace zept::phonesim {

// How a command is refused: not at all, with a plain ERROR (a phone before
// +CMEE=1), or with "+CME ERROR: code" or "+CME ERROR: text" whatever +CMEE
// says.
struct Refusal {
  enum Kind { kNone, kError, kCmeError, kCmeText } kind = kNone;
  int code = 0;
  std::string text;
  static Refusal None() { return {}; }
  static Refusal Error() { return {kError, 0, {}}; }
  static Refusal Cme(int code) { return {kCmeError, code, {}}; }
  static Refusal CmeText(const std::string& text) { return {kCmeText, 0, text}; }
};

// How AT+CPBS? tells the used and total counts: "+CPBS: "ME",5,250", without
// them ("+CPBS: "ME"", as 27.007 allows), or with texts that are no numbers.
enum class StorageCounts { kShown, kMissing, kGarbled };

struct PhonebookEntry {
  std::string number;
  std::string name;   // UTF-8; encoded by the current +CSCS on the way out
  std::string extra;  // raw text of one more field after the name; "" = none
};

struct Storage {
  int total = 250;
  std::map<int, PhonebookEntry> entries;  // by index
  // Every +CPBR=a,b and +CPBR=i of this storage refused, `refuseTimes`
  // times (-1: for good); a list a phone will not give.
  Refusal refuse;
  int refuseTimes = -1;
  // Counted in AT+CPBS? but never given: every read answers OK alone.
  bool hidden = false;
};

enum class RingType { kVoice, kUnknown };
enum class OutgoingOutcome { kAnswer, kBusy, kNoAnswer, kManual };

// One call, with the +CLCC stat values.
struct Call {
  enum Stat { kActive = 0, kHeld = 1, kDialling = 2, kAlerting = 3, kIncoming = 4, kWaiting = 5 };
  int id = 0;
  bool incoming = false;
  int stat = kIncoming;
  std::string number;  // empty when withheld
  bool answered = false;
  RingType ring = RingType::kVoice;
  std::uint64_t serial = 0;  // unique for the model's life: timers find their call by it
};

// Settings that ATZ restores and AT&W stores.
struct Profile {
  bool echo = true;
  bool verbose = true;
  bool quiet = false;
  int crc = 0;
  int clip = 0;
  int ccwa = 0;
  int cmee = 0;
};

class PhoneModel : public PeerCore {
 public:
  PhoneModel();

  // Phonebook data. Storages known: ME, SM, MC, RC, LD.
  Storage& Book(const std::string& name);
  // Adds at `index`, or at the first free index when 0; returns the index.
  int AddEntry(const std::string& storage, const std::string& number, const std::string& name,
               const std::string& extra = "", int index = 0);

  // Status.
  int battery = 80;
  bool charging = false;
  int signal = 17;
  int ber = 99;

  // Call timing and the far end's behaviour for calls this phone makes.
  std::uint64_t ringIntervalMs = 3000;
  std::uint64_t ringTimeoutMs = 0;   // caller gives up after this; 0 = never
  std::uint64_t dialDelayMs = 1000;  // dialling -> alerting
  std::uint64_t alertDelayMs = 3000; // alerting -> answered (or NO ANSWER)
  OutgoingOutcome outgoing = OutgoingOutcome::kAnswer;
  // Delay from the end of a command line to the start of its answer.
  std::uint64_t replyDelayMs = 0;
  // Character set after power-on and ATZ.
  std::string defaultCharset = "GSM";
  // Text added as an extra field to entries the phone files in MC/RC/LD
  // when calls end; "" adds none.
  std::string callListExtra;
  // Numbers go out in the current character set as the names do (UCS2 hex
  // under UCS2), as some feature phones send them.
  bool numbersInCharset = false;
  // Ring and call-list numbers (+CLIP, +CCWA, +CLCC) go out in the current
  // character set too, as 27.007 reads <number>: under UCS2, as hex.
  bool reportNumbersInCharset = false;

  // Refusals.
  Refusal refuseProbe;       // AT+CPBR=? (the range query)
  Refusal refuseEmptyChunk;  // AT+CPBR=a,b with no entry in a..b
  Refusal refuseOutOfRange;  // AT+CPBR=a,b reaching past the storage
  Refusal refuseChunk;       // every AT+CPBR=a,b (a SIM still busy after power-on)
  // A phone that reads one entry at a time: AT+CPBR=a,b with b > a refused
  // (all of them, or only those reaching an index of refuseMultiAt), while
  // AT+CPBR=i reads.
  Refusal refuseMulti;
  std::vector<int> refuseMultiAt;
  Refusal refuseCharset;     // AT+CSCS=...
  Refusal refuseTones;       // AT+VTS=... (a phone that sends no tones)
  Refusal refuseHold;        // AT+CHLD (a phone without call waiting and hold)
  StorageCounts storageCounts = StorageCounts::kShown;
  // Exact replies for command parts, by upper-cased name as parsed
  // ("+CPBS", "+CSQ", "D"): the bytes to send in place of the normal
  // answer, or "" for no answer at all. Wins over everything else.
  std::map<std::string, std::string> overrides;

  // Calls, as a script or the server's live events see them.
  // False when a call already rings or waits: the network has no third line.
  bool IncomingCall(const std::string& number, RingType ring = RingType::kVoice);
  void RemoteAnswer();            // the called party picks up
  void RemoteHangup(int id = 0);  // 0: the active call, else the first
  const std::vector<Call>& Calls() const { return calls_; }

  // Current state, for assertions.
  const Profile& Settings() const { return cur_; }
  const std::string& Charset() const { return charset_; }
  const std::string& SelectedStorage() const { return storage_; }
  const std::vector<std::string>& Commands() const { return commands_; }
  // The tones sent with AT+VTS, in order.
  const std::string& Tones() const { return tones_; }

  void Return() override;

 protected:
  void OnCommandLine(const std::string& line) override;
  bool EchoOn() const override { return cur_.echo; }

 private:
  // A call's number as the reports and +CLCC give it.
  std::string ReportNumber(const std::string& number) const;
  struct Part {
    std::string name;  // upper case: "E", "D", "&F", "S7", "+CPBR"
    char op = 0;       // 0 action, '=' set, '?' read, 't' test (=?)
    std::string arg;
  };
  enum class Outcome { kOk, kError, kNoCarrier, kNone };
  struct Result {
    Result(Outcome o = Outcome::kOk, int code = -1, bool f = false, std::string text = {})
        : outcome(o), cme(code), forced(f), cmeText(std::move(text)) {}
    Outcome outcome = Outcome::kOk;
    int cme = -1;  // with kError: -1 plain ERROR, else a +CME error code
    bool forced = false;  // a Refusal: the code stands whatever +CMEE says
    std::string cmeText;  // a forced verbose report, in place of the code
  };

  bool Parse(const std::string& body, std::vector<Part>& parts) const;
  Result Execute(const Part& p, std::vector<std::string>& info);
  Result ExecuteBasic(const Part& p, std::vector<std::string>& info);
  Result Phonebook(const Part& p, std::vector<std::string>& info);
  Result Dial(const std::string& dialString);
  static Result Refused(const Refusal& r);
  std::string InfoText(const std::vector<std::string>& lines) const;
  std::string FinalText(const Result& r) const;
  void Unsolicited(const std::string& text);

  Call* Find(int stat);
  Call* FindId(int id);
  int FreeId() const;
  Call* FindSerial(std::uint64_t serial);
  void RingLoop(std::uint64_t serial);
  void EndCall(int id, bool remote);
  void FileCall(const Call& c);
  void StartProgress(std::uint64_t serial);
  void Settle();

  Profile stored_;
  Profile cur_;
  std::string charset_;
  std::string storage_ = "ME";
  std::map<std::string, Storage> books_;
  std::vector<Call> calls_;
  std::string tones_;
  Result Hold(const std::string& arg);
  std::uint64_t serials_ = 0;
  std::map<int, int> sregs_;
  std::vector<std::string> commands_;
};

std::string CallTypeOf(const std::string& number);

}  // namespace zept::phonesim
