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
class ByteStore {
 public:
  explicit ByteStore(std::chrono::seconds max_age = std::chrono::seconds(30));

  std::string put(std::shared_ptr<const Bytes> bytes);
  std::shared_ptr<const Bytes> take(const std::string& id);
  std::size_t count() const;
  // Drops what has waited longer than `max_age`; the shell calls it on a timer.
  void drop_stale();
  // Drops everything: a reloaded page will never ask for what it was sent.
  void clear();

 private:
  struct Held {
    std::shared_ptr<const Bytes> bytes;
    std::chrono::steady_clock::time_point since;
  };
  void drop_stale(std::chrono::steady_clock::time_point now);

  std::chrono::seconds m_max_age;
  mutable std::mutex m_lock;
  std::map<std::string, Held> m_held;
};

// `n` random bytes from the system's generator, as lower-case hex. Throws
// std::system_error with the errno when the system has none to give.
std::string random_hex(std::size_t n);

}  // namespace plumo
