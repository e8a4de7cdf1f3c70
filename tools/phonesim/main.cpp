#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Server.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: zept-phonesim [--baud N] [--link PATH] [--scenario FILE | --replay LOG]\n"
               "                     [--transcript FILE] [--control SOCKET] [--no-stdin]\n"
               "Serves a simulated phone on a pseudo-terminal; prints the terminal's path\n"
               "on the first line of stdout. See tools/phonesim/README.md.\n");
}

}  // namespace

int main(int argc, char** argv) {
  zept::phonesim::ServerOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zept-phonesim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      out = argv[++i];
    };
    std::string v;
    if (a == "--baud") {
      value(v);
      char* end = nullptr;
      const unsigned long baud = std::strtoul(v.c_str(), &end, 10);
      if (*end || v.empty() || baud > 100000000UL) {
        std::fprintf(stderr, "zept-phonesim: bad baud rate %s\n", v.c_str());
        return 2;
      }
      o.baud = static_cast<unsigned>(baud);
    } else if (a == "--link") {
      value(o.link);
    } else if (a == "--scenario") {
      value(o.scenario);
    } else if (a == "--replay") {
      value(o.replay);
    } else if (a == "--transcript") {
      value(o.transcript);
    } else if (a == "--control") {
      value(o.control);
    } else if (a == "--no-stdin") {
      o.stdinEvents = false;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (!o.scenario.empty() && !o.replay.empty()) {
    std::fprintf(stderr, "zept-phonesim: --scenario and --replay exclude each other\n");
    return 2;
  }
  return zept::phonesim::RunServer(o);
}
