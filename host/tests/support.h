#pragma once
// Helpers shared by the host tests: a scratch home folder, file reading, loopback sockets.
#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/sealed_bytes.h"

namespace plumo::test_support {

inline void remove_tree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// A new empty folder /tmp/plumo-<tag>-XXXXXX; remove it with remove_tree.
inline std::string make_temp_dir(const std::string& tag) {
  std::string tmpl = "/tmp/plumo-" + tag + "-XXXXXX";
  return mkdtemp(tmpl.data());
}

// HOME, XDG_* and LANG point into a fresh folder for the life of the test binary. Define it
// at namespace scope before anything asks GLib for these folders: GLib caches them.
struct ScratchHome {
  std::string path;
  explicit ScratchHome(const std::string& tag) : path(make_temp_dir(tag)) {
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
  }
  ~ScratchHome() { remove_tree(path); }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// What a sealed result holds, as text (or why it cannot be read).
inline std::string text_of(const SealedBytes& sealed) {
  auto r = read_sealed(sealed.fd.get(), kMaxReadBytes);
  return r ? std::string(r.value().begin(), r.value().end()) : "unreadable: " + r.error();
}

// A file's bytes as read_regular_file hands them over; empty when it refuses.
inline std::vector<std::uint8_t> contents_of(const std::string& path,
                                             std::uint64_t limit = kMaxReadBytes) {
  auto r = read_regular_file(path, limit);
  if (!r) return {};
  auto bytes = read_sealed(r.value().fd.get(), limit);
  return bytes ? bytes.value() : std::vector<std::uint8_t>{};
}

// A connected socket to 127.0.0.1:port whose reads give up after `timeout_s`
// (0: never), or -1. A receive buffer, when given, is set before connecting, as
// the window the peer sees is fixed then.
inline int connect_loopback(int port, int timeout_s, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{timeout_s, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (receive_buffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes (or the read times out).
inline std::string read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace plumo::test_support
