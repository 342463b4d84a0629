#include "core/share_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/byte_store.h"
#include "core/lan_address.h"
#include "core/os_error.h"
#include "core/unique_fd.h"

namespace plumo {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 100;         // how often the server looks at deadlines
constexpr int kReadTimeoutMs = 2000;  // a request not complete by then is answered as it stands
constexpr int kDrainMs = 2000;        // how long unread input is read away after an answer
// A head is read until its empty line, however many packets it comes in, up to
// this much (the target is in its first line); the rest of a longer head is read
// away after the answer, so closing never resets the connection.
constexpr std::size_t kMaxRequest = 2048;

std::atomic<bool> share_stop_flag{false};

// Wakes the server thread out of its wait: the stop is seen at once, not at
// the next slice.
void wake(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Holds the one server thread; ending the process ends the share first.
struct ServerHolder {
  std::mutex lock;
  std::thread thread;
  UniqueFd wakeup;
  ~ServerHolder() {
    share_stop_flag = true;
    wake(wakeup.get());
    if (thread.joinable()) thread.join();
  }
};

ServerHolder& holder() {
  static ServerHolder h;
  return h;
}

// One client, from its request to the close. Many are served side by side, so a
// phone that stops reading holds only its own connection.
class Connection {
 public:
  Connection(UniqueFd fd, Clock::time_point now) : m_fd(std::move(fd)), m_since(now) {}

  int fd() const { return m_fd.get(); }
  short events() const { return m_stage == Stage::Writing ? POLLOUT : POLLIN; }

  // Moves the connection on after poll; false when it is done and can be closed.
  bool step(short revents, const ShareContext& share, Clock::time_point now) {
    if (m_stage == Stage::Reading) {
      if (revents & (POLLIN | POLLHUP | POLLERR)) read_head();
      if (m_stage == Stage::Reading && now - m_since >= milliseconds(kReadTimeoutMs))
        m_done_reading = true;
      if (m_done_reading) answer(share, now);
    }
    if (m_stage == Stage::Writing) {
      if (revents & (POLLHUP | POLLERR)) return false;
      if (!write_some(now)) return false;
      if (now - m_since >= share.limits.stall) return false;
    }
    if (m_stage == Stage::Draining) {
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char sink[16384];
        const ssize_t n = recv(fd(), sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          return false;
      }
      if (now - m_since >= milliseconds(kDrainMs)) return false;
    }
    return true;
  }

 private:
  enum class Stage { Reading, Writing, Draining };

  // Reads what has arrived; a head split across packets (a phone on a weak
  // Wi-Fi link) is routed only once its end is here.
  void read_head() {
    char buffer[kMaxRequest];
    const ssize_t n = recv(fd(), buffer, kMaxRequest - m_head.size(), 0);
    if (n > 0) m_head.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      m_done_reading = true;
    if (m_head.size() >= kMaxRequest || share_head_complete(m_head)) m_done_reading = true;
  }

  void answer(const ShareContext& share, Clock::time_point now) {
    const ShareAnswer a = route_share_request(m_head, share.token, share.files.size());
    switch (a.kind) {
      case ShareAnswerKind::NotFound:
        m_out = share_not_found_response();
        break;
      case ShareAnswerKind::BadRequest:
        m_out = share_bad_request_response();
        break;
      case ShareAnswerKind::MethodNotAllowed:
        m_out = share_method_not_allowed_response();
        break;
      case ShareAnswerKind::List:
        m_out = share_list_response(share.files, a.head_only);
        break;
      case ShareAnswerKind::Download:
        m_out = share_download_head(share.files[a.index]);
        if (!a.head_only) m_body = &share.files[a.index].data;
        break;
    }
    m_head.clear();
    m_stage = Stage::Writing;
    m_since = now;
  }

  // Sends what the socket takes now; false when the peer has gone.
  bool write_some(Clock::time_point now) {
    for (;;) {
      const std::uint8_t* from;
      std::size_t left;
      if (m_sent < m_out.size()) {
        from = reinterpret_cast<const std::uint8_t*>(m_out.data()) + m_sent;
        left = m_out.size() - m_sent;
      } else if (m_body && m_sent - m_out.size() < m_body->size()) {
        from = m_body->data() + (m_sent - m_out.size());
        left = m_body->size() - (m_sent - m_out.size());
      } else {
        // All written: say so, then read away what the client still sends, so
        // closing never resets the connection under the answer's last bytes.
        shutdown(fd(), SHUT_WR);
        m_stage = Stage::Draining;
        m_since = now;
        return true;
      }
      const ssize_t n = send(fd(), from, left, MSG_NOSIGNAL);
      if (n > 0) {
        m_sent += static_cast<std::size_t>(n);
        m_since = now;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  UniqueFd m_fd;
  Stage m_stage = Stage::Reading;
  bool m_done_reading = false;
  std::string m_head;
  std::string m_out;
  const std::vector<std::uint8_t>* m_body = nullptr;
  std::size_t m_sent = 0;
  Clock::time_point m_since;  // start of the stage, or the last byte that moved
};

// `wakeup` becomes readable when the share is to end.
void serve(UniqueFd listener, int wakeup, ShareContext share) {
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<pollfd> polled;
  constexpr std::size_t kFirstConn = 2;
  while (!share_stop_flag) {
    polled.clear();
    const bool room = conns.size() < share.limits.max_connections;
    // Full: new clients wait in the backlog until a slot frees.
    polled.push_back(pollfd{room ? listener.get() : -1, POLLIN, 0});
    polled.push_back(pollfd{wakeup, POLLIN, 0});
    for (const auto& c : conns) polled.push_back(pollfd{c->fd(), c->events(), 0});
    const int n = poll(polled.data(), polled.size(), kSliceMs);
    if (n < 0 && errno != EINTR) std::this_thread::sleep_for(milliseconds(kSliceMs));
    if (share_stop_flag) break;
    const auto now = Clock::now();
    for (std::size_t i = conns.size(); i-- > 0;) {
      if (!conns[i]->step(polled[i + kFirstConn].revents, share, now))
        conns.erase(conns.begin() + i);
    }
    while (room && (polled[0].revents & POLLIN) && conns.size() < share.limits.max_connections) {
      UniqueFd conn(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (conn.get() < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          std::this_thread::sleep_for(milliseconds(kSliceMs));  // e.g. out of descriptors
        break;
      }
      conns.push_back(std::make_unique<Connection>(std::move(conn), now));
    }
  }
}

struct Listener {
  UniqueFd fd;
  int port = 0;
};

Result<Listener> open_listener() {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

// Raises the flag, wakes the server thread and waits for it to end, which it does
// at once; the caller holds the lock.
void end_running_share(ServerHolder& h) {
  share_stop_flag = true;
  wake(h.wakeup.get());
  if (h.thread.joinable()) h.thread.join();
  h.wakeup = UniqueFd();
}

}  // namespace

Result<std::string> share_start(std::vector<SharedFile> files, ShareLimits limits) {
  ServerHolder& h = holder();
  std::lock_guard<std::mutex> guard(h.lock);
  end_running_share(h);
  share_stop_flag = false;

  auto listener = open_listener();
  if (!listener) return fail(listener.error());
  UniqueFd wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wakeup.get() < 0) return os_error(errno);
  try {
    // 128 bits from the kernel's secure source: the token is the share's only lock.
    std::string token = random_hex(16);
    const std::string address =
        "http://" + lan_address() + ":" + std::to_string(listener.value().port) + "/" + token + "/";
    ShareContext share{token, std::move(files), limits};
    h.thread = std::thread(serve, std::move(listener.value().fd), wakeup.get(), std::move(share));
    h.wakeup = std::move(wakeup);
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
