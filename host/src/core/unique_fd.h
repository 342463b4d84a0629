#pragma once
// Owns one file descriptor and closes it once.
#include <unistd.h>

#include <utility>

namespace plumo {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(m_fd, o.m_fd);
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  // Gives the descriptor up, for a close whose result matters.
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

}  // namespace plumo
