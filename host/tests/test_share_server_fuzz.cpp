// Property tests of the share server's request handling: any bytes in, one of
// its answers out, never a crash or a hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/share_server.h"
#include "support.h"

using namespace plumo;

namespace {

// Built at namespace scope, so it exists before any test body runs.
const plumo::test_support::ScratchHome scratch("share-fuzz");

// Thirty-two lowercase hex digits, the same shape the wire test's URL pattern captures; there the
// server's own token replaces this one in each built request.
const std::string kToken = "5f0e3c7a9b21d4e6f8a0c2e4b6d8f0a1";

// Separators, in their UTF-8 forms, from ASCII to the ideographic space.
const char* const kWhite[] = {
    " ",           "\t",           "\r\n",         "\v",           "\f",           "\xc2\x85",
    "\xc2\xa0",    "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xaf",
    "\xe3\x80\x80"};
// Word characters: none of them is, or can become part of, a separator.
const std::string kWordChars =
    "abcdefGHIJ0123456789+-/.?%_~\xff\xfe\x80"
    "\xe3\x81\x82";

// Every draw goes through below, so a fixed seed replays the same requests and a reported case
// number can be reproduced.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : m_rng(seed) {}
  // Callers pass n of at least 1; below(3) yields 0, 1 or 2.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
  }
  bool coin() { return below(2) == 0; }
  std::string white() {
    std::string s;
    for (std::size_t n = 1 + below(3); n > 0; --n) s += kWhite[below(std::size(kWhite))];
    return s;
  }
  std::string word(std::size_t max) {
    std::string s;
    for (std::size_t n = 1 + below(max); n > 0; --n) {
      // kWordChars holds 34 bytes, so i runs over 0..31: values 0..30 pick one single-byte
      // character and 31 picks the whole hiragana, each with chance 1/32.
      const std::size_t i = below(kWordChars.size() - 2);
      // The three-byte hiragana travels whole, so it stays valid UTF-8.
      s += i >= kWordChars.size() - 3 ? kWordChars.substr(kWordChars.size() - 3)
                                      : kWordChars.substr(i, 1);
    }
    return s;
  }
  std::string digits(std::size_t n) {
    std::string s;
    // Exactly n digits, leading zeros allowed.
    for (; n > 0; --n) s += static_cast<char>('0' + below(10));
    return s;
  }
  std::string raw(std::size_t max) {
    // Length 0..max, any byte including NUL, CR and LF.
    std::string s(below(max + 1), '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  }

 private:
  std::mt19937 m_rng;
};

// A request line paired with the answer route_share_request must give for it.
struct Case {
  std::string request;
  ShareAnswer expected;
};

// A request line built so that its answer is known from how it was built.
Case structured(Gen& g, std::size_t file_count) {
  using K = ShareAnswerKind;
  Case c;
  std::string target;
  // Shapes 0 and 1 each take 1/8 of draws; the other six build a path under the real token.
  const std::size_t shape = g.below(8);
  if (shape == 0) {
    target = "/" + kToken;  // no closing slash
    c.expected = {K::NotFound, 0};
  } else if (shape == 1) {
    std::string other = kToken;
    // 'z' is not a hex digit, so the result always differs from the token.
    other[g.below(other.size())] = 'z';
    target = "/" + other + "/" + g.word(6);
    c.expected = {K::NotFound, 0};
  } else {
    std::string segment;
    // The default for any segment that is not an in-range index.
    c.expected = {K::List, 0};
    const std::size_t kind = g.below(6);
    if (kind <= 2) {  // a number, maybe signed and zero-padded
      // n runs over 0..file_count+2, so up to three values fall out of range; with two files,
      // "+007" is index 7 and lists, while "00" is index 0 and downloads.
      const std::size_t n = g.below(file_count + 3);
      segment = (g.coin() ? "+" : "") + std::string(g.below(4), '0') + std::to_string(n);
      if (n < file_count) c.expected = {K::Download, n};
    } else if (kind == 3) {
      segment = "-" + g.digits(1 + g.below(3));
    } else if (kind == 4) {
      // Twenty to twenty-four digits, far past any file count used here, so it lists.
      segment = "1" + g.digits(19 + g.below(5));  // past 64 bits
    } else {
      segment = g.word(5);
      // A word made of digits and at most a leading plus could read as an index, and a slash would
      // split the segment; either way the draw is discarded and redone.
      const bool numeric = segment.find_first_not_of("+0123456789") == std::string::npos &&
                           segment.find_first_of("0123456789") != std::string::npos &&
                           segment.find('+', 1) == std::string::npos;
      if (numeric || segment.find('/') != std::string::npos) return structured(g, file_count);
    }
    target = "/" + kToken + "/" + segment;
    // A further path part after the segment must not change the answer.
    if (g.coin()) target += "/" + g.word(8);
  }
  // Mostly GET; HEAD; now and then a method the server does not serve.
  const std::size_t m = g.below(6);
  // Word characters include no uppercase E, so a drawn word can never spell GET or HEAD.
  const std::string method = m < 3 ? "GET" : m == 3 ? "HEAD" : g.word(7);
  // An unserved method overrides whatever the path would have given, NotFound included.
  if (m > 3) c.expected = {K::MethodNotAllowed, 0};
  c.request = (g.coin() ? g.white() : "") + method + g.white() + target;
  // Optional trailing text, such as a version, with raw bytes that must not affect the answer.
  if (g.coin()) c.request += g.white() + g.word(8) + (g.coin() ? g.raw(40) : "");
  return c;
}

TEST(ShareRequestProperty, BuiltRequestsGetTheAnswerTheyWereBuiltFor) {
  Gen g(20250101);
  for (int i = 0; i < 50000; ++i) {
    // With zero files every number lists.
    const std::size_t count = g.below(4);
    const Case c = structured(g, count);
    const ShareAnswer a = route_share_request(c.request, kToken, count);
    if (a.kind != c.expected.kind || a.index != c.expected.index) {
      ADD_FAILURE() << "case " << i << " request: " << ::testing::PrintToString(c.request);
      return;
    }
  }
}

TEST(ShareRequestProperty, AnyBytesGiveAValidAnswer) {
  Gen g(7);
  for (int i = 0; i < 50000; ++i) {
    std::string request = g.raw(2048);
    // Splicing in the token path makes many random inputs reach the token branch.
    if (g.coin()) request.insert(g.below(request.size() + 1), " /" + kToken + "/");
    const std::size_t count = g.below(3);
    const ShareAnswer a = route_share_request(request, kToken, count);
    // The only property checked here: a download never names a file past the count.
    if (a.kind == ShareAnswerKind::Download && a.index >= count) {
      ADD_FAILURE() << "index " << a.index << " of " << count;
      return;
    }
  }
}

// Past the server's own 2 s read timeout, a silent server counts as hung.
int connect_loopback(int port) { return plumo::test_support::connect_loopback(port, 4); }

TEST(ShareServerProperty, AnswersEveryRoundOnTheWireLikeTheRouter) {
  // One file has an empty body and one has a space in its name.
  const std::vector<SharedFile> files = {{"a.md", {1, 2, 3}}, {"b c.txt", {}}};
  auto started = share_start(files);
  ASSERT_TRUE(started.ok()) << started.error();
  const std::smatch m = [&] {
    std::smatch r;
    // The share URL carries both the port and the live token, captured as groups 1 and 2.
    std::regex_match(started.value(), r, std::regex(R"(^http://[\d.]+:(\d+)/([0-9a-f]{32})/$)"));
    return r;
  }();
  ASSERT_EQ(m.size(), 3u);
  const int port = std::stoi(m[1]);
  const std::string token = m[2];
  Gen g(99);
  for (int round = 0; round < 60; ++round) {
    std::string request;
    if (round % 3 == 0) {
      // As much as is read of a head: routed without waiting for its end.
      request = "x" + g.raw(2047);
      // Pads a shorter draw so the request is exactly 2048 bytes with no blank line ending it.
      request.resize(2048, 'x');
    } else {
      request = structured(g, files.size()).request;
      const std::size_t at = request.find(kToken);
      if (at != std::string::npos) request.replace(at, kToken.size(), token);
      request += "\r\n\r\n";  // the head is whole: routed at once
    }
    SCOPED_TRACE(::testing::PrintToString(request));
    // The expected bytes come from the router's own decision, so the server on the wire must match
    // the router byte for byte.
    const ShareAnswer route = route_share_request(request, token, files.size());
    std::string expected;
    switch (route.kind) {
      case ShareAnswerKind::NotFound:
        expected = share_not_found_response();
        break;
      case ShareAnswerKind::BadRequest:
        expected = share_bad_request_response();
        break;
      case ShareAnswerKind::MethodNotAllowed:
        expected = share_method_not_allowed_response();
        break;
      case ShareAnswerKind::List:
        expected = share_list_response(files, route.head_only);
        break;
      case ShareAnswerKind::Download: {
        const SharedFile& f = files[route.index];
        expected = share_download_head(f);
        if (!route.head_only) expected += std::string(f.data.begin(), f.data.end());
        break;
      }
    }
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of SIGPIPE.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // Reads until the server closes, so a server that never closes shows up as the connect
    // helper's timeout.
    const std::string answer = plumo::test_support::read_to_end(fd);
    close(fd);
    ASSERT_EQ(answer, expected);
  }
  share_stop();
}

}  // namespace
