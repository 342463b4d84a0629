#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plumo {

using Bytes = std::vector<std::uint8_t>;

// Bulk bytes waiting between the bridge's byte channel and a command: uploads
// the page named in a call, and results waiting to be fetched. Each is taken
// once; ones nobody takes are dropped after `max_age`.
template <typename T>
class HeldStore {
 public:
  explicit HeldStore(std::chrono::seconds max_age = std::chrono::seconds(30))
      : m_max_age(max_age) {}

  std::string put(std::shared_ptr<const T> held);
  std::shared_ptr<const T> take(const std::string& id);
  std::size_t count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_held.size();
  }
  // Drops what has waited longer than `max_age`; the shell calls it on a timer.
  void drop_stale() {
    std::lock_guard<std::mutex> hold(m_lock);
    drop_stale(std::chrono::steady_clock::now());
  }
  // Drops everything: a reloaded page will never ask for what it was sent.
  void clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_held.clear();
  }

 private:
  struct Held {
    std::shared_ptr<const T> value;
    std::chrono::steady_clock::time_point since;
  };
  void drop_stale(std::chrono::steady_clock::time_point now) {
    for (auto it = m_held.begin(); it != m_held.end();) {
      it = now - it->second.since > m_max_age ? m_held.erase(it) : std::next(it);
    }
  }

  std::chrono::seconds m_max_age;
  mutable std::mutex m_lock;
  std::map<std::string, Held> m_held;
};

using ByteStore = HeldStore<Bytes>;

// `n` random bytes from the system's generator, as lower-case hex. Throws
// std::system_error with the errno when the system has none to give.
std::string random_hex(std::size_t n);

template <typename T>
std::string HeldStore<T>::put(std::shared_ptr<const T> held) {
  auto now = std::chrono::steady_clock::now();
  std::string id = random_hex(16);
  std::lock_guard<std::mutex> hold(m_lock);
  drop_stale(now);
  m_held[id] = Held{std::move(held), now};
  return id;
}

template <typename T>
std::shared_ptr<const T> HeldStore<T>::take(const std::string& id) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_held.find(id);
  if (it == m_held.end()) return nullptr;
  auto value = std::move(it->second.value);
  m_held.erase(it);
  return value;
}

}  // namespace plumo
