// Property tests of the bridge boundary: random messages, with and without the
// secret, through decoding and the command table; random paths through
// read_file. Any input gets exactly one answer, never a crash or a hang.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/bridge_message.h"
#include "core/commands.h"
#include "core/file_io.h"
#include "support.h"

namespace {

using nlohmann::json;
using plumo::BridgeVerdict;

// The scratch home for the whole run, so that the effects of the listed commands land inside it.
const plumo::test_support::ScratchHome scratch("bridge-fuzz");
// The secret the decoder is given. Messages carry this secret, a copy changed in its first
// character, or an empty one.
const std::string kSecret = "9c4eb494f10010675a7227829a5ba26afb99d6471be70cfd2ffeaa6988feeb04";

// PLUMO_FUZZ_SEED, when set, replays the case that a SCOPED_TRACE reported. Otherwise a fixed
// default keeps runs repeatable. A non-numeric value parses as 0.
std::uint32_t base_seed() {
  const char* s = std::getenv("PLUMO_FUZZ_SEED");
  return s ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20261214u;
}

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : m_rng(seed) {}
  // Callers pass n of at least 1, which is why mutate returns early for an empty string.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
  }
  bool one_in(std::size_t n) { return below(n) == 0; }

  // JSON text of a random value; `depth` is how far down it already is.
  std::string value(int depth, int max_depth) {
    // At the depth limit, only scalars (picks 4 to 8) are chosen, so recursion ends. Below it,
    // arrays and objects each get two chances in nine. For example, depth 3 with max_depth 3 gives
    // pick 4 + below(5).
    const std::size_t pick = depth >= max_depth ? 4 + below(5) : below(9);
    switch (pick) {
      case 0:
      case 1: {
        std::string s = "[";
        // Containers in the top three levels get up to five items and deeper ones up to two, which
        // keeps deep values from growing too large.
        for (std::size_t n = below(depth < 3 ? 6 : 3); n > 0; --n)
          s += value(depth + 1, max_depth) + (n > 1 ? "," : "");
        return s + "]";
      }
      case 2:
      case 3: {
        std::string s = "{";
        for (std::size_t n = below(depth < 3 ? 6 : 3); n > 0; --n)
          s += string() + ":" + value(depth + 1, max_depth) + (n > 1 ? "," : "");
        return s + "}";
      }
      case 4:
        // Integers from -100 to 499.
        return std::to_string(static_cast<long long>(below(600)) - 100);
      case 5:
        return one_in(2) ? "true" : "null";
      case 6:
        // 1e400 is beyond the range of a double, which tests how the parser treats a number too
        // large to hold.
        return one_in(2) ? "1e400" : "-0.5";
      default:
        return string();
    }
  }

  // A JSON string: plain words, escapes, UTF-8, and now and then a lone surrogate or a NUL.
  std::string string() {
    // The backslash parts are JSON escapes: a NUL, two unpaired surrogates and one surrogate pair.
    // The two raw parts are valid UTF-8 and a byte that is never valid UTF-8.
    static const char* const kParts[] = {"path",    "name",    "data",     "on",
                                         "files",   "$bytes",  "a.pdf",    "x.plmo",
                                         "\\u0000", "\\ud800", "\\udc00",  "\\ud83d\\ude00",
                                         "\\\"",    "\\\\",    "\xc3\xa9", "/",
                                         "..",      " ",       "\\n",      "\xff"};
    std::string s = "\"";
    // Zero to three parts, so the empty string comes up too.
    for (std::size_t n = below(4); n > 0; --n) s += kParts[below(std::size(kParts))];
    return s + "\"";
  }

  // A few bytes changed, cut or repeated.
  std::string mutate(std::string s) {
    if (s.empty()) return s;
    switch (below(3)) {
      case 0:
        // Overwrites one byte with any value from 0 to 255.
        s[below(s.size())] = static_cast<char>(below(256));
        return s;
      case 1:
        // Cuts the text to a shorter prefix, possibly an empty one.
        return s.substr(0, below(s.size()));
      default: {
        const std::size_t at = below(s.size());
        // Copies up to 15 bytes from a random position and inserts them there. substr stops at the
        // end of the string.
        return s.insert(at, s.substr(at, below(16)));
      }
    }
  }

 private:
  std::mt19937 m_rng;
};

// The text is built by hand so that args can be invalid JSON. Only the name goes through dump for
// escaping.
std::string envelope(const std::string& secret, const std::string& name, const std::string& args) {
  return "{\"secret\":\"" + secret + "\",\"kind\":\"invoke\",\"name\":" + json(name).dump() +
         ",\"args\":" + args + "}";
}

// Nesting depth is 0 for scalars and empty containers, and otherwise 1 plus the deepest child. For
// example, [[1]] gives 2.
int depth_of(const json& j) {
  int d = 0;
  if (j.is_structured())
    for (const json& v : j) d = std::max(d, 1 + depth_of(v));
  return d;
}

// A command table whose background work runs inline and whose dialog always cancels.
struct Table {
  // The services point at these two, so they live exactly as long as the Table.
  plumo::PendingOpenFile pending;
  plumo::ByteStore uploads;
  plumo::CommandServices services;
  Table() {
    services.pending = &pending;
    services.uploads = &uploads;
    // Every save dialog cancels, so save_file never writes.
    services.choose_save_path = [](const std::string&, auto done) {
      done(std::optional<std::string>());
    };
    services.set_capture_shield = [](bool) {};
    // Work and its completion run inline, so dispatch answers before it returns and run() can
    // count the answers straight away.
    services.run_in_background = [](std::function<void()> work, std::function<void()> done) {
      work();
      done();
    };
  }
  // The number of answers the command gave, and the last one.
  int run(const std::string& name, const json& args, plumo::Result<plumo::CommandOutput>* last) {
    plumo::CommandTable table(services);
    int answers = 0;
    // Counts the calls, so a command that answers twice or never shows up as a count other than 1.
    table.dispatch(name, args, [&](plumo::Result<plumo::CommandOutput> r) {
      ++answers;
      *last = std::move(r);
    });
    return answers;
  }
};

// Commands whose effects stay inside the scratch home: no server, no program started.
const char* const kNames[] = {"read_file",    "save_file", "take_open_file",  "backup_list",
                              "backup_write", "privacy",   "no_such_command", ""};

TEST(BridgeFuzz, AnyMessageIsRefusedDecodedOrRejectedAndAnsweredOnce) {
  Table table;
  const std::uint32_t seed = base_seed();
  Gen g(seed);
  std::string wrong = kSecret;
  // A near miss in the first position: it differs from kSecret in one character only.
  wrong[0] = '8';
  for (int i = 0; i < 10000; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(i));
    // One case in four nests 60 to 79 levels, around and past the limit. The rest nest 1 to 8
    // levels.
    const int max_depth =
        g.one_in(4) ? 60 + static_cast<int>(g.below(20)) : 1 + static_cast<int>(g.below(8));
    std::string args = g.value(0, max_depth);
    // Between 1000 and about 200000 unclosed brackets: never closed and far beyond the depth
    // limit.
    if (g.one_in(50)) args = std::string(1000 + g.below(200000), '[') + "1";  // far too deep
    const bool mutated = g.one_in(4);
    if (mutated) args = g.mutate(args);
    const std::string name = kNames[g.below(std::size(kNames))];
    const std::size_t who = g.below(4);
    // The wrong secret one time in four, the empty one in four, and the right one half the time.
    const std::string secret = who == 0 ? wrong : who == 1 ? "" : kSecret;
    const std::string text = envelope(secret, name, args);

    const plumo::BridgeMessage m = plumo::decode_bridge_message(text, kSecret);
    // Any secret but the right one is refused, whatever follows it.
    if (secret != kSecret) {
      EXPECT_EQ(m.verdict, BridgeVerdict::Refused);
      continue;
    }
    ASSERT_NE(m.verdict, BridgeVerdict::Refused);
    if (m.verdict == BridgeVerdict::Invalid) {
      // Rejected arguments must start with a fixed prefix that names the command.
      EXPECT_EQ(m.error.rfind("invalid args for command `" + name + "`: ", 0), 0u) << m.error;
      continue;
    }
    EXPECT_EQ(m.name, name);
    // Decoded arguments stay within kMaxArgsDepth + 1 as depth_of counts.
    EXPECT_LE(depth_of(m.args), plumo::kMaxArgsDepth + 1);
    // Only unmutated arguments within the limit are compared with a direct parse. With exceptions
    // off, the parse yields a discarded value when the text is not JSON, and such cases are
    // skipped.
    if (!mutated && max_depth <= plumo::kMaxArgsDepth) {
      const json expected = json::parse(args, nullptr, false);
      if (!expected.is_discarded()) {
        EXPECT_EQ(m.args, expected);
      }
    }
    // Starts as a failure, so an answer that never arrives is not mistaken for success.
    plumo::Result<plumo::CommandOutput> last = plumo::fail("none");
    EXPECT_EQ(table.run(m.name, m.args, &last), 1);
    // A failed command must still explain itself with a non-empty text.
    if (!last.ok()) {
      EXPECT_FALSE(last.error().empty());
    }
  }
}

TEST(BridgeFuzz, ReadFileOfAnyPathGivesAFileOrAClearError) {
  const std::string dir = scratch.path + "/books";
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/ok.pdf") << "%PDF";
  std::ofstream(dir + "/ok") << "%PDF";
  // FIFOs, links to a device, a link to the book, a self-referencing link and a folder. Each has a
  // name with and without a book extension, so extensions can be appended to the base names.
  mkfifo((dir + "/fifo.pdf").c_str(), 0600);
  mkfifo((dir + "/fifo").c_str(), 0600);
  symlink("/dev/zero", (dir + "/zero.epub").c_str());
  symlink("/dev/zero", (dir + "/zero").c_str());
  symlink("ok.pdf", (dir + "/link.mobi").c_str());
  symlink("loop.pdf", (dir + "/loop.pdf").c_str());
  mkdir((dir + "/folder.azw").c_str(), 0700);
  // One to three pieces are joined at random, so most paths are nonexistent mixtures. The NUL
  // piece, the invalid bytes, the 300-byte run and the empty piece exercise the NUL check,
  // extension parsing and long names.
  const std::string parts[] = {dir + "/ok",
                               dir + "/fifo",
                               dir + "/zero",
                               dir + "/link",
                               dir + "/loop",
                               dir + "/folder",
                               "/proc/self/status",
                               "/dev/zero",
                               "/etc/hostname",
                               "/",
                               "..",
                               std::string(1, '\0'),
                               "\xff\xfe",
                               std::string(300, 'n'),
                               "",
                               dir + "/missing"};
  const char* const exts[] = {".pdf",  ".PDF",  ".epub", ".mobi", ".azw",
                              ".azw3", ".plmo", ".txt",  "",      "."};
  // Every failure must be one of read_file's own texts or a system error followed by its number.
  const std::regex clear(
      "File type not allowed|Not a regular file|File too large \\(the limit is 1024 MiB\\)|"
      "invalid args `path` for command `read_file`: a path cannot contain a NUL character|"
      ".+ \\(os error [0-9]+\\)");
  Table table;
  const std::uint32_t seed = base_seed();
  Gen g(seed + 1);
  int read = 0;
  int refused_kinds = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string path;
    for (std::size_t n = 1 + g.below(3); n > 0; --n) {
      path += parts[g.below(std::size(parts))];
      if (g.one_in(3)) path += exts[g.below(std::size(exts))];
    }
    path += exts[g.below(std::size(exts))];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", path " +
                 json(path).dump(-1, ' ', false, json::error_handler_t::replace));
    plumo::Result<plumo::CommandOutput> last = plumo::fail("none");
    ASSERT_EQ(table.run("read_file", {{"path", path}}, &last), 1);
    if (last.ok()) {
      ++read;
      ASSERT_TRUE(last.value().bytes);
      // The only book content in the pool is %PDF, reached through ok.pdf or the link.mobi link,
      // so any success must read exactly that.
      EXPECT_EQ(plumo::test_support::text_of(*last.value().bytes), "%PDF");
    } else {
      EXPECT_TRUE(std::regex_match(last.error(), clear)) << last.error();
      // Counts the refusals of FIFOs, devices and other non-regular targets behind book
      // extensions.
      refused_kinds += last.error() == "Not a regular file";
    }
  }
  // The pool does reach real books, and the things that only look like them.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused_kinds, 0);
}

}  // namespace
