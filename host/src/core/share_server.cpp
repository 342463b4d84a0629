#include "core/share_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/byte_store.h"
#include "core/lan_address.h"
#include "core/os_error.h"

namespace plumo {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 100;         // how often a busy server looks at the stop flag
constexpr int kReadTimeoutMs = 2000;  // silence after which a request counts as empty
constexpr std::size_t kMaxRequest = 2048;

std::atomic<bool> share_stop_flag{false};

// Holds the one server thread; ending the process ends the share first.
struct ServerHolder {
  std::mutex lock;
  std::thread thread;
  ~ServerHolder() {
    share_stop_flag = true;
    if (thread.joinable()) thread.join();
  }
};

ServerHolder& holder() {
  static ServerHolder h;
  return h;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(Fd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(m_fd, o.m_fd);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Waits for `events` on fd, up to timeout_ms, giving up early when the share stops.
bool wait_for(int fd, short events, int timeout_ms) {
  const auto deadline = Clock::now() + milliseconds(timeout_ms);
  while (!share_stop_flag) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// Writes all of `bytes`; a peer that goes away or a stop ends it quietly.
void send_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // No write deadline: a slow phone may take long, but a stop still ends it.
      if (!wait_for(fd, POLLOUT, 1 << 30)) return;
    } else {
      return;
    }
  }
}

void send_text(int fd, const std::string& s) {
  send_all(fd, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void serve_connection(int fd, const std::string& token, const std::vector<SharedFile>& files) {
  char buffer[kMaxRequest];
  std::size_t got = 0;
  if (wait_for(fd, POLLIN, kReadTimeoutMs)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) got = static_cast<std::size_t>(n);
  }
  if (share_stop_flag) return;
  const ShareAnswer answer =
      route_share_request(std::string_view(buffer, got), token, files.size());
  switch (answer.kind) {
    case ShareAnswerKind::NotFound:
      send_text(fd, share_not_found_response());
      break;
    case ShareAnswerKind::List:
      send_text(fd, share_list_response(files));
      break;
    case ShareAnswerKind::Download: {
      const SharedFile& file = files[answer.index];
      send_text(fd, share_download_head(file));
      send_all(fd, file.data.data(), file.data.size());
      break;
    }
  }
}

void serve(Fd listener, std::string token, std::vector<SharedFile> files) {
  while (!share_stop_flag) {
    pollfd p{listener.get(), POLLIN, 0};
    if (poll(&p, 1, kSliceMs) <= 0) continue;
    Fd conn(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (conn.get() < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        std::this_thread::sleep_for(milliseconds(kSliceMs));  // e.g. out of descriptors
      }
      continue;
    }
    serve_connection(conn.get(), token, files);
  }
}

struct Listener {
  Fd fd;
  int port = 0;
};

Result<Listener> open_listener() {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return os_error(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return os_error(errno);
  if (listen(fd.get(), 128) != 0) return os_error(errno);
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return os_error(errno);
  socklen_t len = sizeof addr;
  if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return os_error(errno);
  return Listener{std::move(fd), ntohs(addr.sin_port)};
}

// Raises the flag and waits for the server thread; the caller holds the lock.
void end_running_share(ServerHolder& h) {
  share_stop_flag = true;
  if (h.thread.joinable()) h.thread.join();
}

}  // namespace

Result<std::string> share_start(std::vector<SharedFile> files) {
  ServerHolder& h = holder();
  std::lock_guard<std::mutex> guard(h.lock);
  share_stop_flag = true;
  std::this_thread::sleep_for(milliseconds(250));
  end_running_share(h);
  share_stop_flag = false;

  auto listener = open_listener();
  if (!listener) return fail(listener.error());
  try {
    // 128 bits from the kernel's secure source: the token is the share's only lock.
    std::string token = random_hex(16);
    const std::string address =
        "http://" + lan_address() + ":" + std::to_string(listener.value().port) + "/" + token + "/";
    h.thread =
        std::thread(serve, std::move(listener.value().fd), std::move(token), std::move(files));
    return address;
  } catch (const std::system_error& e) {
    return os_error(e.code().value());
  }
}

void share_stop() {
  ServerHolder& h = holder();
  std::lock_guard<std::mutex> guard(h.lock);
  end_running_share(h);
}

}  // namespace plumo
