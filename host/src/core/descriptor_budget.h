#pragma once
// How many byte transfers may hold descriptors at once. Each read in flight, each
// result waiting to be fetched and each upload being copied in holds one or two,
// and a reply that cannot copy its descriptor takes the web process down with it:
// past the budget a transfer is refused with a clear text instead.
#include <cstddef>
#include <memory>
#include <mutex>

namespace plumo {

inline constexpr const char* kTooManyOpenText = "Too many files open at once";

class DescriptorBudget {
 public:
  // A slot taken; it is given back when the last copy of the lease goes.
  using Lease = std::shared_ptr<void>;

  explicit DescriptorBudget(std::size_t slots);
  // Sized from this process's open-file limit.
  DescriptorBudget();

  // A slot, or null when all are taken.
  Lease try_take();
  std::size_t slots() const { return m_state->slots; }
  std::size_t in_use() const;

  // The slots an open-file limit leaves room for, after what GTK, WebKit, GLib and
  // the share server hold themselves; never fewer than one, never more than 64.
  static std::size_t slots_for_limit(unsigned long long open_files);

 private:
  struct State {
    std::size_t slots;
    std::size_t used = 0;
    std::mutex lock;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace plumo
