// What the tests that start ZEPT.exe from a folder of its own share.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace exe_folder {

inline std::string WindowsPath(std::string p) {
  if (!p.empty() && p[0] == '/') p = "Z:" + p;  // a Unix path under Wine
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// A folder no earlier run has used (the prefix keeps its temp folder).
inline std::string NewFolder(const std::string& tag) {
  static unsigned n = GetTickCount();
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  for (;;) {
    const std::string dir = std::string(tmp) + "zept-" + tag + "-" + std::to_string(++n);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
}

// Starts `exe` with `folder` as its working folder. Under Wine a start now
// and then fails before the program runs at all; that is the rig, not ZEPT,
// so it is said on stderr and tried again.
inline bool StartIn(const std::string& exe, const std::string& folder, PROCESS_INFORMATION* pi) {
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    std::string cmd = "\"" + exe + "\"";
    if (CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                       &si, pi))
      return true;
    const DWORD error = GetLastError();
    std::fprintf(stderr, "starting %s failed (error %lu), attempt %d\n", exe.c_str(),
                 static_cast<unsigned long>(error), attempt);
    if (attempt == 3) return false;
    Sleep(500);
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class Pred>
bool WaitFor(Pred p, DWORD ms = 20000) {
  const DWORD start = GetTickCount();
  while (!p()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
  return true;
}

}  // namespace exe_folder
