#include <cstring>
#include <string>
#include <utility>

#include "app/Commands.h"
#include "app/Config.h"
#include "app/Form.h"
#include "app/Host.h"
#include "app/Phonebook.h"
#include "app/Status.h"
#include "app/ThreadLink.h"
#include "host/HostBridge.h"
#include "monitor/ReadThread.h"
#include "text/Numbers.h"
#include "text/Paths.h"

namespace zept {

namespace {

bool ReadBool(Profile& profile, const std::string& file, const char* key, bool def) {
  const std::string text = profile.ReadString(file, kConfigSection, key, "");
  return StrToIntDef(text, def ? 1 : 0) != 0;
}

// The shutdown update waits while the host answers, a slow one included;
// a host that leaves a call unanswered this long is left behind, and so is
// one that is still busy at the limit, so ZEPT still ends.
constexpr std::uint32_t kShutdownHostWaitMs = 1500;
constexpr std::uint32_t kShutdownHostLimitMs = 10000;

}  // namespace

TZEPT_Form::TZEPT_Form(const Platform& platform, bool startThread) : FPlatform(platform) {
  // Without threads of its own (tests that drive the window) the host calls
  // run on the calling thread.
  FHostThread = std::make_unique<THostThread>(FPlatform.host, *FPlatform.ansi, startThread);
  const std::string ini = ConfigFileName();
  Profile& profile = *FPlatform.profile;
  FPortName = profile.ReadString(ini, kConfigSection, "COM", "COM1");
  FPicsPath = PicsFolder(profile.ReadString(ini, kConfigSection, "pics_path",
                                            PicsFolderFor(FPlatform.files->ExePath())));
  FAnswerCmd = profile.ReadString(ini, kConfigSection, "Answer", "ATA");
  FHangupCmd = profile.ReadString(ini, kConfigSection, "Hangup", "ATH");
  FDialCmd = profile.ReadString(ini, kConfigSection, "Dial", "ATD");
  Caption = "ZEPT";
  FDemo = ReadBool(profile, ini, "demo", false);
  FDebugLog = ReadBool(profile, ini, "debuglog", false);
  FCommand = kCommandNone;
  FCommandReceived = false;
  // The no-link state until the monitor reports: the host hears it at the
  // first tick, and nothing shows ready before a phone has answered.
  FState = kStateNoLink;
  lblStatus.Caption = StatusText(*this);
  lblStatus.FontColor = clBlack;
  TrayIcon.ImageIndex = 0;
  // The phonebook of the last complete read names callers until the phone's
  // is read whole.
  LoadPhonebook(*this);
  if (startThread) StartThread();
  Timer.Enabled = true;
}

TZEPT_Form::~TZEPT_Form() {
  if (!FShutDown) Shutdown();
}

std::string TZEPT_Form::ConfigFileName() const {
  return ConfigFileNameFor(FPlatform.files->ExePath());
}

void TZEPT_Form::StartThread() {
  // The thread object is never freed: it lives until the process ends.
  FThread = new TReadThread(FPlatform, true, &ReadContacts);
  FThread->FDemo = FDemo;
  FThread->FDebugLog = FDebugLog;
  FThread->FPortName = FPortName;
  ConnectThread(*FThread, *this);
  FThread->Resume();
}

void TZEPT_Form::WriteConfig(const std::string& iniFile) {
  Profile& profile = *FPlatform.profile;
  const std::pair<const char*, std::string> keys[] = {
      {"COM", FPortName},       {"demo", FDemo ? "1" : "0"}, {"Answer", FAnswerCmd},
      {"Hangup", FHangupCmd},   {"Dial", FDialCmd},
  };
  for (const auto& [key, value] : keys) {
    // A file that cannot be written (read-only folder) must not keep the
    // program from ending; the rest would fail the same way.
    if (!profile.WriteString(iniFile, kConfigSection, key, value)) return;
  }
}

bool TZEPT_Form::UsePort(const std::string& name) {
  FPortName = name;
  FMovePort = true;
  // The move is taken at once, also in the middle of a pause between opens.
  if (FThread) FThread->Wake();
  if (FPlatform.wake) FPlatform.wake->Set();
  return FPlatform.profile->WriteString(ConfigFileName(), kConfigSection, "COM", name);
}

void TZEPT_Form::Shutdown() {
  if (FShutDown) return;
  FShutDown = true;
  Timer.Enabled = false;
  if (FThread) FThread->Terminate();  // not awaited, not freed
  WriteConfig(ConfigFileName());
  FState = kStateNoLink;
  THostUpdate last;
  last.updateHost = true;
  last.snapshot = TakeHostSnapshot(*this);
  FHostThread->Finish(std::move(last), kShutdownHostWaitMs, kShutdownHostLimitMs);
}

void TZEPT_Form::TimerTimer() {
  KeepSuspendBound(*this);
  // A ring whose caller is on its way is shown with it, a moment later.
  if (FChanged && FShowAfter > 0) return;
  if (FChanged) {
    ShowState(*this);
    FChanged = false;
    FShowAfter = 0;
  } else {
    UpdateHost(*this);
  }
}

void TZEPT_Form::ShowNow() {
  if (!FShowDue) return;
  FShowDue = false;
  // The tick's own branch: the host gets one update for the change.
  if (FChanged) TimerTimer();
}

void TZEPT_Form::TrayIconClick() { Visible = !Visible; }

void TZEPT_Form::WMCopyData(const void* data, std::uint32_t cbData, const Reply& reply) {
  if (cbData > 0) {
    const char* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, cbData);
    const std::size_t len = zero ? static_cast<const char*>(zero) - bytes : cbData;
    FCopyText.assign(bytes, len);
    FCommandReceived = true;
  }
  // The sender gets its answer before the text is looked at; a refused
  // reply leaves the text stored for the next message.
  reply();
  if (FCommandReceived) {
    InterpretCommand(FCopyText, [this](const std::string& s) { return FPlatform.ansi->Upper(s); },
                     FCommand, FDialNumber, FTones);
    FCommandReceived = false;
    // The monitor fetches it at once, from whatever wait it is in.
    if (FCommand != kCommandNone && FPlatform.wake) FPlatform.wake->Set();
  }
}

std::intptr_t TZEPT_Form::WMPowerBroadcast(std::uintptr_t event, const Reply& reply) {
  // Windows before Vista asks first (0) and may cancel (2); Vista and later
  // only tell (4) and resume automatically (18), with 7 once a user is back.
  constexpr std::uintptr_t kQuerySuspend = 0;
  constexpr std::uintptr_t kQuerySuspendFailed = 2;
  constexpr std::uintptr_t kSuspend = 4;
  constexpr std::uintptr_t kResumeSuspend = 7;
  constexpr std::uintptr_t kResumeAutomatic = 18;
  if (FThread) {
    if (event == kQuerySuspend || event == kSuspend) SuspendNotice(*this);
    if (event == kQuerySuspendFailed || event == kResumeSuspend || event == kResumeAutomatic)
      ResumeNotice(*this);
  }
  reply();
  return 1;
}

}  // namespace zept
