/*
 * Tests the sealed byte transfer: bytes are put in a memfd or taken from a file, sealed against
 * any later write, resize or further sealing, and read back intact. Helpers build the inputs as a
 * temporary file, a sealed memfd, or a memfd carrying chosen seals. The tests check round trips at
 * several sizes and whole or piecewise reads, that the seals hold against either side, and that
 * unsealed, partly sealed, non-memfd or oversized descriptors are refused with set messages.
 */
#include "core/sealed_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace plumo {
namespace {

// 1 GiB, well above every round-trip size used here, so none of them is refused for size.
constexpr std::uint64_t kLimit = std::uint64_t(1) << 30;

Bytes pattern(std::size_t n) {
  Bytes b(n);
  // Byte i is i*31+7 kept to 8 bits, e.g. index 9 gives 286, stored as 30, so shifted or misplaced
  // bytes show up in a comparison.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

// A temporary file holding `bytes`, open for reading at its start.
UniqueFd file_with(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  if (!f) return UniqueFd();
  // Duplicating the descriptor lets fclose release the stream while the file stays open through
  // the copy.
  UniqueFd fd(dup(fileno(f)));
  std::fclose(f);
  // pwrite at offset 0 does not move the file position, which stays at the start of the new file
  // for later reads.
  if (pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return UniqueFd();
  return fd;
}

// As the web process sends the page's bytes: written into a new memfd, then sealed.
Result<SealedBytes> sealed_copy(const Bytes& bytes) {
  auto fd = new_sealable_memfd(bytes.size());
  if (!fd) return Error{fd.error()};
  if (pwrite(fd.value().get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return fail("short write");
  // Seals go on only after the write, since the write seal would refuse it.
  auto sealed = seal_all(fd.value().get());
  if (!sealed) return Error{sealed.error()};
  return SealedBytes{std::move(fd).value(), bytes.size()};
}

TEST(SealedBytes, CarryTheBytesUnchangedFromMemoryAndFromAFile) {
  for (std::size_t size :
       {std::size_t(0), std::size_t(1), std::size_t(4096), (std::size_t(3) << 20) + 5}) {
    SCOPED_TRACE(size);
    const Bytes want = pattern(size);
    auto from_memory = sealed_copy(want);
    ASSERT_TRUE(from_memory) << from_memory.error();
    UniqueFd file = file_with(want);
    ASSERT_GE(file.get(), 0);
    auto from_file = seal_file(file.get(), kLimit, "too large");
    ASSERT_TRUE(from_file) << from_file.error();
    for (const SealedBytes* sealed : {&from_memory.value(), &from_file.value()}) {
      EXPECT_EQ(sealed->size, size);
      auto read = read_sealed(sealed->fd.get(), kLimit);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read.value(), want);
      // Read in pieces, as the page's reader drains it.
      Bytes tail(size / 3);
      // The offset size minus size/3 reads the last third; for sizes 0 and 1 the piece is empty,
      // e.g. 4096 reads 1365 bytes from offset 2731.
      ASSERT_TRUE(read_sealed_into(sealed->fd.get(), tail.data(), tail.size(), size - tail.size()));
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), want.end() - tail.size()));
    }
  }
}

TEST(SealedBytes, NeitherSideCanChangeWhatTheOtherReads) {
  const Bytes want = pattern(8192);
  auto sealed = sealed_copy(want);
  ASSERT_TRUE(sealed) << sealed.error();
  const int f = sealed.value().fd.get();
  // The write seal makes writes fail with EPERM.
  EXPECT_EQ(pwrite(f, "x", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  // The shrink and grow seals refuse both a smaller and a larger size.
  EXPECT_NE(ftruncate(f, 10), 0);
  EXPECT_NE(ftruncate(f, 1 << 20), 0);
  // A shared writable mapping is refused because of the write seal.
  EXPECT_EQ(mmap(nullptr, want.size(), PROT_READ | PROT_WRITE, MAP_SHARED, f, 0), MAP_FAILED);
  EXPECT_NE(fcntl(f, F_ADD_SEALS, 0), 0) << "the seals themselves are sealed";
  EXPECT_EQ(read_sealed(f, kLimit).value(), want);
}

int memfd_with_seals(int seals, std::size_t size) {
  int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The size is set before any seal, since the shrink and grow seals would forbid it afterwards.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return -1;
  if (seals && fcntl(fd, F_ADD_SEALS, seals) != 0) return -1;
  return fd;
}

TEST(SealedBytes, RefuseWhatTheSenderCouldStillResizeOrRewrite) {
  constexpr int kAll = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct Row {
    const char* name;
    std::function<int()> make;
    std::uint64_t limit;
    const char* error;
  };
  // Every row but the last expects the same message, so anything short of a fully sealed memfd is
  // refused alike; the last row puts 2 MiB against a 1 MiB limit.
  const Row rows[] = {
      {"unsealed memfd", [] { return memfd_with_seals(0, 64); }, kLimit,
       "the bytes were not sealed"},
      {"shrink left open", [] { return memfd_with_seals(kAll & ~F_SEAL_SHRINK, 64); }, kLimit,
       "the bytes were not sealed"},
      {"writes left open", [] { return memfd_with_seals(kAll & ~F_SEAL_WRITE, 64); }, kLimit,
       "the bytes were not sealed"},
      {"regular file", [] { return file_with(pattern(64)).release(); }, kLimit,
       "the bytes were not sealed"},
      {"pipe",
       [] {
         int p[2];
         if (pipe(p) != 0) return -1;
         // With the write end closed, the read end is a descriptor that is not a memfd and reads
         // end at once.
         close(p[1]);
         return p[0];
       },
       kLimit, "the bytes were not sealed"},
      {"above the limit", [] { return memfd_with_seals(kAll, 2 << 20); }, std::uint64_t(1) << 20,
       "too many bytes for one transfer (the limit is 1 MiB)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UniqueFd fd(row.make());
    ASSERT_GE(fd.get(), 0);
    auto read = read_sealed(fd.get(), row.limit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), row.error);
  }
}

TEST(SealedBytes, AFileThatOutgrowsTheLimitIsRefused) {
  UniqueFd file = file_with(pattern(5000));
  ASSERT_GE(file.get(), 0);
  // A 4999-byte limit against 5000 bytes shows one byte over is enough, and the caller's own
  // message is returned as the error.
  auto sealed = seal_file(file.get(), 4999, "File too large");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "File too large");
}

}  // namespace
}  // namespace plumo
