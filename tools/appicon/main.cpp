// Writes the program's icon file from the tray's ready image:
//   zept-appicon src/app/win32/ZEPT.ico
#include <cstdio>
#include <vector>

#include "app/TrayImages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zept-appicon OUT.ico\n");
    return 2;
  }
  const std::vector<unsigned char> ico = zept::AppIconFile();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(ico.data(), 1, ico.size(), f) != ico.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
