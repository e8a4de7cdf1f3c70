// The host bridge against a recording host: what is sent, in which order,
// on which connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "host/HostBridge.h"

namespace zept {
namespace {

// The status texts are Windows-1251 bytes, one byte a letter, because the recorded arguments are
// compared in that encoding.
const std::string kRinging = "\xC7\xE2\xEE\xED\xEE\xEA";      // Звонок
const std::string kReady = "\xD1\xE5\xF2\xFC";                // Сеть
const std::string kNoLink = "\xCD\xE5\xF2\x20\xF1\xE2\xFF\xE7\xE8";  // Нет связи

// Drives a form whose host records the calls made to it. The tests compare the complete list, so
// an extra, missing or reordered call fails them just as a wrong text does.
class HostBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_.exePath = dir_ + "/ZEPT.exe";
    // With no monitor thread, the form's fields change only through the test and the calls it
    // makes.
    form_ = std::make_unique<TZEPT_Form>(fp_.Get(), /*startThread=*/false);
    form_->FPicsPath = dir_ + "/";
    // Whatever was recorded while the form was built is dropped, and the counters restart so that
    // the first connection of a test is number 1.
    host().calls.clear();
    host().created = host().released = 0;
  }

  fakes::RecordingHost& host() { return fp_.host; }
  TZEPT_Form& form() { return *form_; }

  // The content does not matter to these tests; the file's name is what ties the picture to a
  // number.
  void Picture(const std::string& numberForm) {
    std::ofstream(dir_ + "/" + numberForm + ".jpg") << "jpg";
  }
  void Contact(const std::string& name, const std::string& number) {
    // The item takes the number first and the name second, while the key is the name.
    form().FPhonebook.Items.Add(name) = {number, name};
  }
  // Skins as the host switches them: LOAD shows the call skin.
  void HostLoadsSkins() {
    // The failure hook is used for its side effect: it returns false, so no call fails, but after
    // LOAD a later GetInfo finds the call skin on the screen.
    host().fail = [this](const std::string&, const std::string& arg) {
      if (arg == "LOAD;fonecall.skin") host().screen = "fonecall.skin";
      return false;
    };
  }

  // "connection method:arg" per call.
  std::vector<std::string> Sent() const {
    // Keeps the connection number that Texts() leaves out, as in "2 GetInfo:DVSCREEN", so a test
    // can see which calls share a connection.
    std::vector<std::string> out;
    for (const auto& c : fp_.host.calls)
      out.push_back(std::to_string(c.connection) + " " + c.method + ":" + c.arg);
    return out;
  }

  // dir_ is initialised from tmp_ and must follow it. form_ stands last so that it is destroyed
  // while the host in fp_ still exists.
  fakes::TempDir tmp_{"host"};
  const std::string dir_ = tmp_.str();
  fakes::FakePlatform fp_;
  std::unique_ptr<TZEPT_Form> form_;
};

TEST_F(HostBridgeTest, RingingCallFollowsTheWorkedExample) {
  form().FSignal = 17;
  form().FBattery = 80;
  // The number arrives with +7, while the picture and the contact are filed under 8. The label is
  // expected in the form of the picture's name, and the contact must still be found.
  form().FNumber = "+79990000000";
  form().FState = 6;
  Picture("89990000000");
  Contact("Office", "89990000000");
  // Because LOAD switches the screen, the update's closing GetInfo sees the call skin. State 6
  // keeps it there, so neither RESUME nor EXIT follows.
  HostLoadsSkins();

  ShowState(form());

  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "1 Execute:SETLABEL;CUSTOMNUMBER;89990000000",
                        "1 Execute:SETLABEL;CUSTOMCALLER;Office",
                        "2 GetInfo:DVSCREEN",
                        "2 Execute:LOAD;fonecall.skin",
                        "2 Execute:PAUSE",
                        "3 Execute:SETLABEL;CUSTOMNUMBER;89990000000",
                        "3 Execute:SETLABEL;CUSTOMCALLER;Office",
                        "4 Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@",
                        "4 Execute:SETIND;!PHONE;ON",
                        "4 Execute:SETLABEL;CUSTOMFONESTATUS;" + kRinging,
                        "4 GetInfo:DVSCREEN",
                    }));
  // Caller labels, opening the screen, the labels again after LOAD, and the status update take one
  // connection each, and each is given back.
  EXPECT_EQ(host().created, 4);
  EXPECT_EQ(host().released, 4);
}

TEST_F(HostBridgeTest, CallEndedLeavesTheCallScreen) {
  form().FSignal = 17;
  form().FBattery = 80;
  // State 7 shows the same status text as state 0, and like it makes the update leave a call skin
  // it finds, on the connection already open. The signal and battery, 17 and 80, are the third and
  // fourth fields of the phone label.
  form().FState = 7;
  host().screen = "fonecall.skin";

  ShowState(form());

  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "1 Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@",
                        "1 Execute:SETIND;!PHONE;ON",
                        "1 Execute:SETLABEL;CUSTOMFONESTATUS;" + kReady,
                        "1 GetInfo:DVSCREEN",
                        "1 Execute:RESUME",
                        "1 Execute:EXIT",
                    }));
}

TEST_F(HostBridgeTest, ShutdownShowsThePhoneAsGone) {
  form().FSignal = 17;
  form().FBattery = 80;
  // In state 4 an ordinary update would leave the call screen alone, so RESUME and EXIT here come
  // from the shutdown. The 17 and 80 set above must not appear either: the label for a missing
  // link has fixed values.
  form().FState = 4;
  host().screen = "fonecall.skin";

  form().Shutdown();

  // The call screen is left first, with the calls that follow a call's end;
  // then the update.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "1 GetInfo:DVSCREEN",
                        "1 Execute:RESUME",
                        "1 Execute:EXIT",
                        "2 Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@",
                        "2 Execute:SETIND;!PHONE;OFF",
                        "2 Execute:SETLABEL;CUSTOMFONESTATUS;" + kNoLink,
                        "2 GetInfo:DVSCREEN",
                    }));
  EXPECT_EQ(host().released, host().created);
}

// One row of the table below. setup runs on a fresh form and host, then operation, and the host's
// texts must equal sent exactly. Plain functions such as UpdateHost fit operation as well as
// lambdas do.
struct EdgeCase {
  const char* name;
  std::function<void(TZEPT_Form&, fakes::RecordingHost&)> setup;
  std::function<void(TZEPT_Form&)> operation;
  std::vector<std::string> sent;  // "method:arg", connection numbers left out
};

std::vector<std::string> Texts(const fakes::RecordingHost& host) { return host.Texts(); }

// Must stay below kReady and above kEdgeCases: globals of one source file are initialised in the
// order they are defined, and the table copies this text.
const std::string kStatusOf0 = "Execute:SETLABEL;CUSTOMFONESTATUS;" + kReady;

// Cases that leave the state alone run with state 0. The first two expect an empty list, since
// both the host's window and its registered server are needed before anything is sent.
const EdgeCase kEdgeCases[] = {
    {"no host window, server registered",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.windowPresent = false; },
     UpdateHost, {}},
    {"window but no server",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.serverRegistered = false; },
     UpdateHost, {}},
    {"first Execute fails",
     [](TZEPT_Form&, fakes::RecordingHost& h) {
       // rfind with position 0 tests for a prefix. The failing call is still recorded, so the
       // single expected text shows that the rest of the update was given up after it.
       h.fail = [](const std::string& m, const std::string& a) {
         return m == "Execute" && a.rfind("SETLABEL;CUSTOMTELMARIX;", 0) == 0;
       };
     },
     UpdateHost, {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@"}},
    {"GetInfo fails: no RESUME, no EXIT",
     [](TZEPT_Form&, fakes::RecordingHost& h) {
       // The call skin is on the screen, so an answered GetInfo would lead to RESUME and EXIT.
       // Without an answer the skin counts as not shown.
       h.screen = "fonecall.skin";
       h.fail = [](const std::string& m, const std::string&) { return m == "GetInfo"; };
     },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN"}},
    {"link down keeps the fixed phone label",
     [](TZEPT_Form& f, fakes::RecordingHost&) {
       // State 255 is the lost link. The 25 and 60 set here must not show up: the label says 20
       // and 100 whatever the fields hold.
       f.FState = 255;
       f.FSignal = 25;
       f.FBattery = 60;
     },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;" + kNoLink, "GetInfo:DVSCREEN"}},
    {"negative values in decimal",
     [](TZEPT_Form& f, fakes::RecordingHost&) {
       f.FSignal = -1;
       // The smallest 32-bit value, written as a subtraction because 2147483648 alone does not fit
       // an int. It must come out with its sign and all ten digits.
       f.FBattery = -2147483647 - 1;
     },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@-1@-2147483648@", "Execute:SETIND;!PHONE;ON",
      kStatusOf0, "GetInfo:DVSCREEN"}},
    {"call skin in small letters counts as shown",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "fonecall.skin"; },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN", "Execute:RESUME", "Execute:EXIT"}},
    {"call skin in mixed case counts as shown",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "FoneCall.Skin"; },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN", "Execute:RESUME", "Execute:EXIT"}},
    {"call skin with a folder does not count",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "skins\\fonecall.skin"; },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN"}},
    {"call skin with a space does not count",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "fonecall.skin "; },
     UpdateHost,
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN"}},
    {"call skin and state 0 on every update",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "FONECALL.SKIN"; },
     [](TZEPT_Form& f) {
       // EXIT does not change the recording host's screen, so the second update finds the call
       // skin again and sends RESUME and EXIT again. Having left it once is not remembered.
       UpdateHost(f);
       UpdateHost(f);
     },
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN", "Execute:RESUME", "Execute:EXIT",
      "Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON", kStatusOf0,
      "GetInfo:DVSCREEN", "Execute:RESUME", "Execute:EXIT"}},
    {"call skin while in a call: nothing more, until the link goes",
     [](TZEPT_Form& f, fakes::RecordingHost& h) {
       // States 4 and 5 each give a plain update that ends with GetInfo and leaves the call skin
       // up. The step to 255 first looks for the skin and leaves it, then sends its update, whose
       // own GetInfo has no further effect.
       f.FState = 4;
       h.screen = "fonecall.skin";
     },
     [](TZEPT_Form& f) {
       UpdateHost(f);
       f.FState = 5;
       UpdateHost(f);
       f.FState = 255;
       UpdateHost(f);
     },
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON",
      "Execute:SETLABEL;CUSTOMFONESTATUS;\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xEE",  // Соединено
      "GetInfo:DVSCREEN",
      "Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON",
      "Execute:SETLABEL;CUSTOMFONESTATUS;"
      "\xD7\xF2\xE5\xED\xE8\xE5\x20\xEA\xEE\xED\xF2\xE0\xEA\xF2\xEE\xE2",  // Чтение контактов
      "GetInfo:DVSCREEN",
      "GetInfo:DVSCREEN", "Execute:RESUME", "Execute:EXIT",
      "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;" + kNoLink, "GetInfo:DVSCREEN"}},
    {"link lost with another skin: looked for, not left",
     [](TZEPT_Form& f, fakes::RecordingHost&) { f.FState = 4; },
     [](TZEPT_Form& f) {
       UpdateHost(f);
       // The extra GetInfo belongs to the change from 4 to 255, not to state 255 itself: the first
       // update after the change sends five calls, the next one four. The form therefore has to
       // keep the previous state between updates.
       f.FState = 255;
       UpdateHost(f);
       UpdateHost(f);
     },
     {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@", "Execute:SETIND;!PHONE;ON",
      "Execute:SETLABEL;CUSTOMFONESTATUS;\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xEE",  // Соединено
      "GetInfo:DVSCREEN",
      "GetInfo:DVSCREEN",
      "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;" + kNoLink, "GetInfo:DVSCREEN",
      "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;" + kNoLink, "GetInfo:DVSCREEN"}},
    {"open call screen while it is shown",
     [](TZEPT_Form& f, fakes::RecordingHost& h) {
       // With the call skin already up, the labels are sent once and LOAD, PAUSE and the second
       // pair of labels are left out. No contact has the number 123, so the caller label is sent
       // empty.
       f.FNumber = "123";
       h.screen = "fonecall.skin";
     },
     OpenCallScreen,
     {"Execute:SETLABEL;CUSTOMNUMBER;123", "Execute:SETLABEL;CUSTOMCALLER;",
      "GetInfo:DVSCREEN"}},
    {"close call screen with another skin",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "fonecall.skin.bak"; },
     CloseCallScreen, {"GetInfo:DVSCREEN"}},
    {"close call screen with the call skin: EXIT, no RESUME",
     [](TZEPT_Form&, fakes::RecordingHost& h) { h.screen = "FONECALL.skin"; },
     CloseCallScreen, {"GetInfo:DVSCREEN", "Execute:EXIT"}},
    {"failed number label skips the caller label",
     [](TZEPT_Form& f, fakes::RecordingHost& h) {
       f.FNumber = "123";
       // The hook looks at the argument alone. ShowCaller stops at the first label that fails, so
       // the host does not get a caller without the number.
       h.fail = [](const std::string&, const std::string& a) {
         return a.rfind("SETLABEL;CUSTOMNUMBER;", 0) == 0;
       };
     },
     ShowCaller, {"Execute:SETLABEL;CUSTOMNUMBER;123"}},
    {"empty number: no entry names a withheld caller, not even one without a number",
     [](TZEPT_Form& f, fakes::RecordingHost&) {
       // Zed and Bob would match an empty number by plain comparison, and Anna would match if an
       // empty tail counted as the end of her number. The caller label has to be sent empty all
       // the same, so that it shows no wrong name.
       f.FNumber = "";
       f.FPhonebook.Items.Add("Zed") = {"", "Zed"};
       f.FPhonebook.Items.Add("Anna") = {"+79990000000", "Anna"};
       f.FPhonebook.Items.Add("Bob") = {"", "Bob"};
     },
     ShowCaller, {"Execute:SETLABEL;CUSTOMNUMBER;", "Execute:SETLABEL;CUSTOMCALLER;"}},
};

TEST_F(HostBridgeTest, EdgeCases) {
  for (const auto& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    // A fresh platform and form for each case, so hooks, screen and previous state do not carry
    // over. The form is declared second and is destroyed while its host still exists.
    fakes::FakePlatform fp;
    TZEPT_Form f(fp.Get(), /*startThread=*/false);
    f.FPicsPath = dir_ + "/";
    f.FState = 0;  // a phone is connected unless the case says otherwise
    // Runs after the defaults above, so a case can override them.
    c.setup(f, fp.host);
    c.operation(f);
    EXPECT_EQ(Texts(fp.host), c.sent);
    // Holds for the failing cases too: a call that fails midway must still give its connection
    // back.
    EXPECT_EQ(fp.host.released, fp.host.created);
    fp.host.windowPresent = false;  // keep the destructor's update out
  }
}

TEST_F(HostBridgeTest, TestButtonsOpenAndCloseTheCallScreen) {
  form().FState = 0;
  // Needed for the second button as well: it sends EXIT only if GetInfo finds the call skin that
  // LOAD put up.
  HostLoadsSkins();
  Button1Click(form());
  EXPECT_EQ(form().FNumber, kTestNumber);
  EXPECT_EQ(form().FNumber.size(), 10u);
  // The button opens the screen without pretending that a call is going on: the number changes,
  // the state does not.
  EXPECT_EQ(form().FState, 0);
  const std::string number = std::string("Execute:SETLABEL;CUSTOMNUMBER;") + kTestNumber;
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "1 " + number, "1 Execute:SETLABEL;CUSTOMCALLER;",
                        "2 GetInfo:DVSCREEN", "2 Execute:LOAD;fonecall.skin", "2 Execute:PAUSE",
                        "3 " + number, "3 Execute:SETLABEL;CUSTOMCALLER;"}));

  // Clears the texts but not the connection counter, so the next connection is number 4.
  host().calls.clear();
  Button2Click(form());
  // Closing by the button sends EXIT without RESUME, unlike the end of a call, which sends both.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"4 GetInfo:DVSCREEN", "4 Execute:EXIT"}));
}

}  // namespace
}  // namespace zept
