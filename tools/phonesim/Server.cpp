#include "Server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PhoneModel.h"
#include "Replay.h"
#include "Scenario.h"

namespace zept::phonesim {

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::uint64_t MonoUs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Escape(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Records runs of bytes: "FIRST LAST DIRECTION "bytes"", times in seconds
// since start of the first and the last byte of the run. A run ends at an
// LF, at a change of direction, or after 20 ms without a byte.
class Transcript {
 public:
  bool Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
  }
  ~Transcript() {
    Flush();
    if (file_) std::fclose(file_);
  }
  void Bytes(const char* dir, const std::string& bytes, std::uint64_t tUs) {
    if (!file_) return;
    for (char c : bytes) {
      if (!run_.empty() && (dir_ != dir || tUs > last_ + 20000)) Flush();
      if (run_.empty()) {
        first_ = tUs;
        dir_ = dir;
      }
      run_ += c;
      last_ = tUs;
      if (c == '\n') Flush();
    }
  }
  void Note(const std::string& text, std::uint64_t tUs) {
    if (!file_) return;
    Flush();
    std::fprintf(file_, "%.6f %.6f # %s\n", tUs / 1e6, tUs / 1e6, text.c_str());
    std::fflush(file_);
  }
  void Flush() {
    if (!file_ || run_.empty()) return;
    std::fprintf(file_, "%.6f %.6f %s \"%s\"\n", first_ / 1e6, last_ / 1e6, dir_.c_str(),
                 Escape(run_).c_str());
    std::fflush(file_);
    run_.clear();
  }

 private:
  std::FILE* file_ = nullptr;
  std::string dir_;
  std::string run_;
  std::uint64_t first_ = 0, last_ = 0;
};

class Server : public EventSink {
 public:
  explicit Server(const ServerOptions& o) : o_(o) {}

  int Run();

  void Drop(PhoneModel&) override { DropLink(); }
  void Return(PhoneModel&) override { ReturnLink(); }
  void Quit() override { quit_ = true; }

 private:
  std::uint64_t Now() const { return MonoUs() - start_; }
  bool OpenPty();
  void ClosePty();
  void DropLink();
  void ReturnLink();
  void Statement(const std::string& line, std::string& reply);
  void ReadMaster();
  void Pump();
  void WritePending();

  ServerOptions o_;
  std::uint64_t start_ = MonoUs();
  std::unique_ptr<PhoneModel> model_;
  std::unique_ptr<ReplayPhone> replay_;
  PeerCore* peer_ = nullptr;
  Transcript transcript_;
  int master_ = -1;
  bool noReader_ = true;
  std::string pending_;
  bool quit_ = false;
  int listen_ = -1;
  struct Client {
    int fd;
    std::string buf;
  };
  std::vector<Client> clients_;
  std::string stdinBuf_;
  bool stdinOpen_ = true;
};

bool Server::OpenPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::perror("zept-phonesim: pty");
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) return false;
  const std::string slave = name;
  // Raw line: no echo, no CR/LF translation; the setting outlives this open.
  const int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
  if (s >= 0) {
    termios t{};
    if (tcgetattr(s, &t) == 0) {
      cfmakeraw(&t);
      cfsetispeed(&t, B115200);
      cfsetospeed(&t, B115200);
      tcsetattr(s, TCSANOW, &t);
    }
    close(s);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  noReader_ = true;
  pending_.clear();
  if (!o_.link.empty()) {
    const std::string tmp = o_.link + ".new";
    unlink(tmp.c_str());
    if (symlink(slave.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), o_.link.c_str()) != 0)
      std::fprintf(stderr, "zept-phonesim: cannot link %s: %s\n", o_.link.c_str(), std::strerror(errno));
  }
  std::printf("%s\n", slave.c_str());
  std::fflush(stdout);
  transcript_.Note("pty " + slave, Now());
  return true;
}

void Server::ClosePty() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  pending_.clear();
  if (!o_.link.empty()) unlink(o_.link.c_str());
}

void Server::DropLink() {
  if (master_ < 0) return;
  peer_->Drop();
  ClosePty();
  transcript_.Note("link dropped", Now());
}

void Server::ReturnLink() {
  if (master_ >= 0) return;
  if (OpenPty()) peer_->Return();
  transcript_.Note("link back", Now());
}

void Server::Statement(const std::string& line, std::string& reply) {
  peer_->AdvanceTo(Now());
  std::string error;
  bool ok = true;
  if (model_) {
    ok = ApplyStatement(*model_, line, *this, error);
  } else {
    // A replayed phone has no model to script: only the line events apply.
    std::vector<std::string> w = SplitWords(line, error);
    if (!error.empty()) ok = false;
    else if (w.empty()) ok = true;
    else if (w[0] == "drop" && w.size() == 1) DropLink();
    else if (w[0] == "return" && w.size() == 1) ReturnLink();
    else if (w[0] == "quit" && w.size() == 1) quit_ = true;
    else if (w[0] == "send" && w.size() == 2) peer_->SendRaw(w[1]);
    else if (w[0] == "garbage" && w.size() == 2) peer_->SendGarbage(std::strtoul(w[1].c_str(), nullptr, 10));
    else {
      ok = false;
      error = "not available in replay: " + line;
    }
  }
  if (ok && line.find_first_not_of(" \t\r\n") != std::string::npos) transcript_.Note("event " + line, Now());
  reply = ok ? "ok\n" : "error " + error + "\n";
}

void Server::ReadMaster() {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      const std::uint64_t t = Now();
      const std::string bytes(buf, static_cast<std::size_t>(n));
      transcript_.Bytes("host->phone", bytes, t);
      peer_->FromHostUs(bytes, t);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) noReader_ = true;
    return;
  }
}

void Server::WritePending() {
  while (!pending_.empty() && master_ >= 0) {
    const ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      transcript_.Bytes("phone->host", pending_.substr(0, static_cast<std::size_t>(n)), Now());
      pending_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full: wait for POLLOUT
    }
  }
}

void Server::Pump() {
  std::string due;
  peer_->TakeDue(Now(), due);
  if (due.empty()) return;
  if (master_ < 0 || noReader_) {
    // Nobody has the port open: what the phone sends now is lost, as on a
    // real line.
    transcript_.Bytes("phone->lost", due, Now());
    return;
  }
  pending_ += due;
  WritePending();
}

int Server::Run() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  if (!o_.transcript.empty() && !transcript_.Open(o_.transcript)) {
    std::fprintf(stderr, "zept-phonesim: cannot write %s\n", o_.transcript.c_str());
    return 1;
  }
  if (!o_.replay.empty()) {
    std::ifstream in(o_.replay, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zept-phonesim: cannot read %s\n", o_.replay.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    replay_ = std::make_unique<ReplayPhone>(ParseHardwareLog(ss.str()));
    peer_ = replay_.get();
    std::fprintf(stderr, "zept-phonesim: replaying %zu distinct commands\n", replay_->CommandCount());
  } else {
    model_ = std::make_unique<PhoneModel>();
    peer_ = model_.get();
    if (o_.scenario.empty()) {
      LoadDemo(*model_);
    } else {
      std::ifstream in(o_.scenario);
      std::string error;
      if (!in) {
        std::fprintf(stderr, "zept-phonesim: cannot read %s\n", o_.scenario.c_str());
        return 1;
      }
      if (!LoadScenario(*model_, in, *this, error)) {
        std::fprintf(stderr, "zept-phonesim: %s: %s\n", o_.scenario.c_str(), error.c_str());
        return 1;
      }
    }
  }
  peer_->SetBaud(o_.baud);
  peer_->keepHistory = false;
  // The server's clock starts now: scenario times count from here.
  start_ = MonoUs();

  if (!o_.control.empty()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (o_.control.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "zept-phonesim: control path too long\n");
      return 1;
    }
    std::strcpy(addr.sun_path, o_.control.c_str());
    unlink(o_.control.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0) {
      std::perror("zept-phonesim: control socket");
      return 1;
    }
  }
  if (!OpenPty()) return 1;
  stdinOpen_ = o_.stdinEvents;

  while (!quit_ && !g_stop) {
    if (master_ >= 0 && noReader_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) >= 0) noReader_ = (p.revents & POLLHUP) != 0;
    }
    Pump();

    std::vector<pollfd> fds;
    const bool watchMaster = master_ >= 0 && !noReader_;
    if (watchMaster)
      fds.push_back({master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0});
    const std::size_t stdinAt = fds.size();
    if (stdinOpen_) fds.push_back({0, POLLIN, 0});
    const std::size_t listenAt = fds.size();
    if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
    const std::size_t clientsAt = fds.size();
    for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});

    const std::uint64_t now = Now();
    const std::uint64_t wake = peer_->NextWakeUs();
    std::uint64_t waitUs = wake > now ? wake - now : 0;
    if (waitUs > 200000) waitUs = 200000;
    if ((master_ >= 0 && noReader_) && waitUs > 20000) waitUs = 20000;
    timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
    if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0) {
      if (errno == EINTR) continue;
      std::perror("zept-phonesim: poll");
      break;
    }
    if (watchMaster) {
      const short r = fds[0].revents;
      if (r & POLLIN) ReadMaster();
      if (r & POLLHUP) {
        noReader_ = true;
        transcript_.Bytes("phone->lost", pending_, Now());
        pending_.clear();
      } else if (r & POLLOUT) {
        WritePending();
      }
    }
    if (stdinOpen_ && (fds[stdinAt].revents & (POLLIN | POLLHUP))) {
      char buf[1024];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        stdinOpen_ = false;
      } else {
        stdinBuf_.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = stdinBuf_.find('\n')) != std::string::npos) {
          std::string reply;
          Statement(stdinBuf_.substr(0, nl), reply);
          stdinBuf_.erase(0, nl + 1);
          if (reply != "ok\n") std::fputs(reply.c_str(), stderr);
        }
      }
    }
    if (listen_ >= 0 && (fds[listenAt].revents & POLLIN)) {
      const int c = accept(listen_, nullptr, nullptr);
      if (c >= 0) clients_.push_back({c, ""});
    }
    for (std::size_t i = 0, k = clientsAt; k < fds.size(); ++k) {
      Client& c = clients_[i];
      bool closed = false;
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[1024];
        const ssize_t n = read(c.fd, buf, sizeof buf);
        if (n <= 0) {
          closed = true;
        } else {
          c.buf.append(buf, static_cast<std::size_t>(n));
          std::size_t nl;
          while ((nl = c.buf.find('\n')) != std::string::npos) {
            std::string reply;
            Statement(c.buf.substr(0, nl), reply);
            c.buf.erase(0, nl + 1);
            // A client that never reads loses replies rather than stalling the phone.
            if (send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK)
              closed = true;
          }
        }
      }
      if (closed) {
        close(c.fd);
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  Pump();
  WritePending();
  transcript_.Note("quit", Now());
  ClosePty();
  for (const Client& c : clients_) close(c.fd);
  if (listen_ >= 0) {
    close(listen_);
    unlink(o_.control.c_str());
  }
  return 0;
}

}  // namespace

int RunServer(const ServerOptions& options) {
  Server s(options);
  return s.Run();
}

}  // namespace zept::phonesim
