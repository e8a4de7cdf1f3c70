// A hostsim.exe server run from a test, stopped cleanly through its window.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace hostsim_test {

inline std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// hostsim.exe sits at the top of the build tree, above the test binary.
inline std::string FindHostSim() {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  for (std::string dir = Folder(exe); dir.find_first_of("\\/") != std::string::npos;
       dir = Folder(dir)) {
    const std::string candidate = dir + "\\hostsim.exe";
    if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return {};
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a hostsim command (e.g. "hang") to its end; its exit code, or ~0u.
inline DWORD RunHostSim(const std::string& args) {
  std::string cmd = "\"" + FindHostSim() + "\" " + args;
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return ~0u;
  DWORD code = ~0u;
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

// One hostsim server for the length of a test, stopped cleanly.
class HostSim {
 public:
  explicit HostSim(const std::string& options) {
    char tmp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tmp);
    log_ = std::string(tmp) + "hostsim-" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(log_.c_str());
    const std::string exe = FindHostSim();
    if (exe.empty()) return;
    std::string cmd = "\"" + exe + "\" serve --log \"" + log_ + "\" " + options;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi_))
      return;
    for (int i = 0; i < 600 && !ready_; ++i) {
      for (const auto& line : ReadLines(log_)) ready_ = ready_ || line.rfind("ready\t", 0) == 0;
      if (!ready_) Sleep(50);
    }
  }
  ~HostSim() { Stop(); }

  bool ready() const { return ready_; }

  // Ends the server through its window and gives back its log without the
  // start and ready lines.
  std::vector<std::string> Stop() {
    if (pi_.hProcess) {
      HWND w = nullptr;
      while ((w = FindWindowExA(nullptr, w, "HostSimWindow", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == pi_.dwProcessId) PostMessageA(w, WM_CLOSE, 0, 0);
      }
      if (WaitForSingleObject(pi_.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 9);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
      pi_ = {};
      lines_ = ReadLines(log_);
      DeleteFileA(log_.c_str());
    }
    std::vector<std::string> calls;
    for (const auto& l : lines_)
      if (l.rfind("start\t", 0) != 0 && l.rfind("ready\t", 0) != 0) calls.push_back(l);
    return calls;
  }

 private:
  std::string log_;
  PROCESS_INFORMATION pi_ = {};
  bool ready_ = false;
  std::vector<std::string> lines_;
};

}  // namespace hostsim_test
