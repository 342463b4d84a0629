/*
 * random_hex fills n bytes from getentropy in pieces of at most 256 bytes, the per-call limit of
 * getentropy, then writes each byte as two lower-case hex digits.
 */
#include "core/byte_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace plumo {

std::string random_hex(std::size_t n) {
  Bytes raw(n);
  for (std::size_t done = 0; done < n;) {
    std::size_t chunk = std::min<std::size_t>(n - done, 256);
    if (getentropy(raw.data() + done, chunk) != 0)
      throw std::system_error(errno, std::generic_category(), "no system randomness");
    done += chunk;
  }
  std::string hex;
  for (std::uint8_t b : raw) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

}  // namespace plumo
