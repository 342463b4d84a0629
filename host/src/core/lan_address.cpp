/*
 * Finds the local IPv4 address the kernel would use to reach an outside host by connecting a UDP
 * socket and reading back the address it was bound to; if any step fails, the loopback fallback is
 * returned.
 */
#include "core/lan_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plumo {

std::string lan_address() {
  const std::string fallback = "127.0.0.1";
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fallback;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // Connecting a datagram socket only picks the route; no packet leaves.
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
                  connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
  // The socket is closed before the address is formatted, so no return path after this point
  // leaves it open.
  close(fd);
  char text[INET_ADDRSTRLEN] = {};
  if (!ok || !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return fallback;
  return text;
}

}  // namespace plumo
