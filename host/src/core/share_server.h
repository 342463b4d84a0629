#pragma once
// The LAN share: one process-wide server that serves a list page and downloads.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/share_request.h"

namespace plumo {

struct ShareLimits {
  // A download that moves no byte this long is dropped, freeing its slot.
  std::chrono::milliseconds stall{30000};
  // Clients served side by side; more wait in the listen backlog for a slot.
  std::size_t max_connections = 64;
};

// What the server thread owns for the life of one share.
struct ShareContext {
  std::string token;
  std::vector<SharedFile> files;
  ShareLimits limits;
};

// Ends a running share (waiting until its thread has ended, so at most one
// server lives; it is woken, so that takes no time), then serves `files` on
// every IPv4 interface. Returns "http://" + LAN address + ":" + port + "/" + token + "/",
// the token being 32 lower-case hex digits; on socket failure the OS text.
Result<std::string> share_start(std::vector<SharedFile> files, ShareLimits limits = {});

// Ends the running share, if any, and waits until its port is closed.
// Never fails.
void share_stop();

}  // namespace plumo
