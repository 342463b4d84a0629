/*
 * Moves bytes through memfds that are sealed before the other side reads them. new_sealable_memfd
 * and seal_all create a memfd to fill and then seal. seal_file fills one straight from a file.
 * sealed_size checks the seals and the size before read_sealed_into or read_sealed copy the bytes
 * out. Errors carry the OS text or a refusal text.
 */
#include "core/sealed_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "core/os_error.h"

namespace plumo {
namespace {

// F_SEAL_SEAL stops any later change to the seal set itself.
constexpr int kAllSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

Result<UniqueFd> new_sealable_memfd(std::size_t size) {
  // MFD_ALLOW_SEALING is what lets F_ADD_SEALS succeed later; without it seal_all fails.
  UniqueFd fd(memfd_create("plumo-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return os_error(errno);
  if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return os_error(errno);
  return fd;
}

Result<Unit> seal_all(int fd) {
  if (fcntl(fd, F_ADD_SEALS, kAllSeals) != 0) return os_error(errno);
  return Unit{};
}

std::string transfer_too_large_text(std::uint64_t limit) {
  // The limit is shown in whole MiB, rounded down: 100 MiB plus one byte shows 100, and a limit
  // under 1 MiB shows 0.
  return "too many bytes for one transfer (the limit is " + std::to_string(limit >> 20) + " MiB)";
}

Result<SealedBytes> seal_file(int file, std::uint64_t limit, const std::string& too_large) {
  auto fd = new_sealable_memfd(0);
  if (!fd) return Error{fd.error()};
  // The kernel copies from the page cache: no buffer of ours in between.
  std::uint64_t got = 0;
  for (;;) {
    // With a null offset, sendfile reads from the file's current position, so only the rest of the
    // file is taken; each call moves at most 64 MiB, so the limit is checked at least that often.
    const ssize_t n = sendfile(fd.value().get(), file, nullptr, std::size_t(64) << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    // Zero means end of file; an empty rest gives a sealed memfd of size 0.
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
    // A file that grows while it is read is noticed here.
    if (got > limit) return fail(too_large);
  }
  auto done = seal_all(fd.value().get());
  if (!done) return Error{done.error()};
  return SealedBytes{std::move(fd).value(), static_cast<std::size_t>(got)};
}

Result<std::size_t> sealed_size(int fd, std::uint64_t limit) {
  const int seals = fcntl(fd, F_GET_SEALS);
  // A descriptor that cannot carry seals makes F_GET_SEALS fail, and that is refused the same way
  // as a missing seal.
  if (seals < 0 || (seals & kAllSeals) != kAllSeals) return fail("the bytes were not sealed");
  struct stat st {};
  if (fstat(fd, &st) != 0) return os_error(errno);
  if (st.st_size < 0) return fail("the bytes were not sealed");
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(transfer_too_large_text(limit));
  return static_cast<std::size_t>(st.st_size);
}

Result<Unit> read_sealed_into(int fd, std::uint8_t* out, std::size_t size, std::size_t from) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero read before `size` bytes arrive means the memfd is shorter than asked, and it is
    // reported as EIO.
    if (n <= 0) return os_error(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return Unit{};
}

Result<Bytes> read_sealed(int fd, std::uint64_t limit) {
  auto size = sealed_size(fd, limit);
  if (!size) return Error{size.error()};
  Bytes out;
  out.reserve(size.value());
  // Fresh memory faults in page by page, which costs more than the copy itself:
  // have the kernel fill in the pages in one go first (a hint; older kernels refuse it).
  if (size.value() > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded down to its page: with 4096-byte pages, a buffer at 0x5010 of 8192
    // bytes gives start 0x5000 and length 8208; the madvise result is ignored.
    const std::uintptr_t start = at & ~(page - 1);
    madvise(reinterpret_cast<void*>(start), at + size.value() - start, MADV_POPULATE_WRITE);
  }
  out.resize(size.value());
  auto read = read_sealed_into(fd, out.data(), out.size());
  if (!read) return Error{read.error()};
  return out;
}

}  // namespace plumo
