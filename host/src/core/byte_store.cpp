#include "core/byte_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace plumo {

ByteStore::ByteStore(std::chrono::seconds max_age) : m_max_age(max_age) {}

std::string ByteStore::put(std::shared_ptr<const Bytes> bytes) {
  auto now = std::chrono::steady_clock::now();
  std::string id = random_hex(16);
  std::lock_guard<std::mutex> hold(m_lock);
  drop_stale(now);
  m_held[id] = Held{std::move(bytes), now};
  return id;
}

std::shared_ptr<const Bytes> ByteStore::take(const std::string& id) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_held.find(id);
  if (it == m_held.end()) return nullptr;
  auto bytes = std::move(it->second.bytes);
  m_held.erase(it);
  return bytes;
}

std::size_t ByteStore::count() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_held.size();
}

void ByteStore::drop_stale() {
  std::lock_guard<std::mutex> hold(m_lock);
  drop_stale(std::chrono::steady_clock::now());
}

void ByteStore::clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held.clear();
}

void ByteStore::drop_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = m_held.begin(); it != m_held.end();) {
    it = now - it->second.since > m_max_age ? m_held.erase(it) : std::next(it);
  }
}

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
