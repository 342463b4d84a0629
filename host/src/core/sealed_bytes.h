#pragma once
// Bytes handed between the program and its web process in a sealed memfd: once
// sealed, neither side can change, grow or shrink what the other reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_store.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace plumo {

struct SealedBytes {
  UniqueFd fd;
  std::size_t size = 0;
};

// Results waiting for the page to fetch them.
using SealedStore = HeldStore<SealedBytes>;

// An empty memfd of `size` bytes to be written, then sealed with seal_all.
Result<UniqueFd> new_sealable_memfd(std::size_t size);
// Seals a memfd against every change, the seals themselves included.
Result<Unit> seal_all(int fd);

// A sealed memfd holding what is left to read of `file` (a regular file), refused
// once it passes `limit` bytes: `too_large` is the text for that.
Result<SealedBytes> seal_file(int file, std::uint64_t limit, const std::string& too_large);

// The size of `fd` when it is a memfd carrying every seal and at most `limit`
// bytes long; anything else is refused, since the other side could resize it.
Result<std::size_t> sealed_size(int fd, std::uint64_t limit);

// Copies `size` bytes of a sealed memfd from offset `from` to `out`; they must be
// there (sealed_size tells how many are).
Result<Unit> read_sealed_into(int fd, std::uint8_t* out, std::size_t size, std::size_t from = 0);

// A copy of a sealed memfd's bytes.
Result<Bytes> read_sealed(int fd, std::uint64_t limit);

// The text for bytes above the limit, the same on both sides of the channel.
std::string transfer_too_large_text(std::uint64_t limit);

}  // namespace plumo
