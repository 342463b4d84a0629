#include "core/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>

namespace plumo {
namespace {

// What the rest of the program may have open: the toolkit and the engine's
// sockets and files, the share server's connections, uploads in flight.
constexpr unsigned long long kReserved = 384;
// A result being sent exists three times for a moment: the store's, the reply's
// copy, and the copy the engine makes to send it.
constexpr unsigned long long kPerSlot = 3;
constexpr std::size_t kMostSlots = 64;

unsigned long long open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0ULL;
  return limit.rlim_cur;
}

}  // namespace

std::size_t DescriptorBudget::slots_for_limit(unsigned long long open_files) {
  if (open_files <= kReserved + kPerSlot) return 1;
  return static_cast<std::size_t>(
      std::min<unsigned long long>(kMostSlots, (open_files - kReserved) / kPerSlot));
}

DescriptorBudget::DescriptorBudget(std::size_t slots) : m_state(std::make_shared<State>()) {
  m_state->slots = slots;
}

DescriptorBudget::DescriptorBudget() : DescriptorBudget(slots_for_limit(open_file_limit())) {}

DescriptorBudget::Lease DescriptorBudget::try_take() {
  std::shared_ptr<State> state = m_state;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (state->used >= state->slots) return nullptr;
    ++state->used;
  }
  // The deleter holds the state, so a lease may outlive the budget it came from.
  return Lease(state.get(), [state](void*) {
    std::lock_guard<std::mutex> hold(state->lock);
    --state->used;
  });
}

std::size_t DescriptorBudget::in_use() const {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->used;
}

}  // namespace plumo
