#include "core/share_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/lan_address.h"
#include "support.h"

using namespace plumo;
using plumo::test_support::read_to_end;

namespace {

// Nothing here reads the home folder, but keep it out of reach all the same.
const plumo::test_support::ScratchHome scratch("share-test");

// Pieces of a share address; host, token and port stay empty or zero when the address lacks the
// expected shape.
struct Share {
  std::string address;
  std::string host;
  int port = 0;
  std::string token;
};

Share parse_address(const std::string& address) {
  static const std::regex shape(R"(^http://(\d+\.\d+\.\d+\.\d+):(\d+)/([0-9a-f]{32})/$)");
  std::smatch m;
  Share s;
  s.address = address;
  if (std::regex_match(address, m, shape)) {
    s.host = m[1];
    s.port = std::stoi(m[2]);
    s.token = m[3];
  }
  return s;
}

Share start(std::vector<SharedFile> files) {
  auto r = share_start(std::move(files));
  // A failed start is recorded without aborting, and the empty Share then makes later checks on
  // its token or port fail.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? parse_address(r.value()) : Share{};
}

int connect_loopback(int port) { return plumo::test_support::connect_loopback(port, 10); }

// Sends `request` (or, when empty, only ends the sending side) and reads the answer.
std::string ask(int port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (fd < 0) return "<refused>";
  // Half-closing lets the server see end of input with nothing sent.
  if (request.empty()) {
    shutdown(fd, SHUT_WR);
  } else {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  }
  // The answer ends when the server closes, as each expected response carries Connection: close.
  std::string answer = read_to_end(fd);
  close(fd);
  return answer;
}

const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kMethodNotAllowed =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";

// Builds a 200 response in the server's header order; extra must end in CRLF or be empty, and
// Content-Length is the body's byte count.
std::string ok(const std::string& type, const std::string& extra, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Every list page body begins with this, followed by one paragraph link per file.
const std::string kPageStart = "<meta name=viewport content='width=device-width'><h2>Plumo</h2>";

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class ShareServer : public ::testing::Test {
 protected:
  // Stopping after each test keeps one test's server from answering the next.
  void TearDown() override { share_stop(); }
};

}  // namespace

TEST(ShareResponses, NotFoundIsExactlySixtyFourBytes) {
  EXPECT_EQ(share_not_found_response(), kNotFound);
  EXPECT_EQ(share_not_found_response().size(), 64u);
}

TEST(ShareResponses, ListPageEscapesNamesThePageWouldNeverSend) {
  // A name holding a quote and angle brackets comes out entity-escaped inside the href, so no tag
  // opens.
  const std::string page = share_list_response({{"a\"><script>.md", {}}});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<p><a href=\"0/a&quot;&gt;&lt;script&gt;.md\">"), std::string::npos);
  // CR, LF and the double quote each become an underscore in the filename parameter, so the name
  // cannot end the header or start a new one.
  const std::string head = share_download_head({"x\r\nSet-Cookie: a\".md", {}});
  EXPECT_NE(head.find("filename=\"x__Set-Cookie: a_.md\"\r\n"), std::string::npos);
}

TEST(ShareRequest, RoutesByTargetAndIndex) {
  const std::string t = "0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    std::string request;
    ShareAnswerKind kind;
    std::size_t index;
  };
  using K = ShareAnswerKind;
  // The router is told there are two files, so only 0 and 1 download; a leading plus or leading
  // zeros are accepted, while past the end, minus, letters, a query, invalid UTF-8 after the
  // digits, or a value beyond u64 fall back to the list page, including 2^65, which would wrap to
  // 0 in 64-bit arithmetic.
  const Row rows[] = {
      {"list page", "GET /" + t + "/ HTTP/1.1\r\n", K::List, 0},
      {"download 0", "GET /" + t + "/0/a.md HTTP/1.1\r\n", K::Download, 0},
      {"download 1 of 2", "GET /" + t + "/1/b.md HTTP/1.1\r\n", K::Download, 1},
      {"plus sign", "GET /" + t + "/+1/b.md HTTP/1.1\r\n", K::Download, 1},
      {"leading zeros", "GET /" + t + "/0001 HTTP/1.1\r\n", K::Download, 1},
      {"index past the end", "GET /" + t + "/2/x HTTP/1.1\r\n", K::List, 0},
      {"minus", "GET /" + t + "/-0/x HTTP/1.1\r\n", K::List, 0},
      {"plus alone", "GET /" + t + "/+/x HTTP/1.1\r\n", K::List, 0},
      {"two signs", "GET /" + t + "/++1/x HTTP/1.1\r\n", K::List, 0},
      {"letters", "GET /" + t + "/1a/x HTTP/1.1\r\n", K::List, 0},
      {"query after index", "GET /" + t + "/0?x HTTP/1.1\r\n", K::List, 0},
      {"largest u64", "GET /" + t + "/18446744073709551615/ HTTP/1.1\r\n", K::List, 0},
      {"u64 overflow", "GET /" + t + "/18446744073709551616/ HTTP/1.1\r\n", K::List, 0},
      {"overflow wrapping to 0", "GET /" + t + "/36893488147419103232/ HTTP/1.1\r\n", K::List, 0},
      {"zeros before a small index", "GET /" + t + "/00000000000000000000001/x HTTP/1.1\r\n",
       K::Download, 1},
      {"HEAD", "HEAD /" + t + "/0/x HTTP/1.1\r\n", K::Download, 0},
      {"other methods", "DELETE /" + t + "/0/x\r\n", K::MethodNotAllowed, 0},
      {"POST", "POST /" + t + "/ HTTP/1.1\r\n", K::MethodNotAllowed, 0},
      {"methods are case-sensitive", "get /" + t + "/ HTTP/1.1\r\n", K::MethodNotAllowed, 0},
      {"tabs and line breaks", "\t\r\nGET\t\t/" + t + "/1/x", K::Download, 1},
      {"ideographic space", "GET\u3000/" + t + "/1/x", K::Download, 1},
      {"no-break space", "GET\u00a0/" + t + "/0/x", K::Download, 0},
      {"next line (U+0085)", "GET\u0085/" + t + "/0/x", K::Download, 0},
      {"vertical tab", "GET\v/" + t + "/0/x", K::Download, 0},
      {"invalid UTF-8 in method", "G\xff\xfeT /" + t + "/0/x", K::MethodNotAllowed, 0},
      {"invalid UTF-8 after index", "GET /" + t + "/0\xff/x", K::List, 0},
      {"no closing slash", "GET /" + t + " HTTP/1.1\r\n", K::NotFound, 0},
      {"root", "GET / HTTP/1.1\r\n", K::NotFound, 0},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n", K::NotFound, 0},
      {"wrong token", "GET /" + std::string(32, 'f') + "/ HTTP/1.1\r\n", K::NotFound, 0},
      {"upper-case token", "GET /0123456789ABCDEF0123456789abcdef/ HTTP/1.1\r\n", K::NotFound, 0},
      {"token as third word", "GET x /" + t + "/", K::NotFound, 0},
      {"one word", "/" + t + "/", K::NotFound, 0},
      {"empty", "", K::NotFound, 0},
      {"only white space", " \r\n\t ", K::NotFound, 0},
      {"NUL inside the target", "GET /" + t + std::string("/\0/", 3), K::BadRequest, 0},
      {"NUL before the token", "GET /" + std::string("\0", 1) + t + "/", K::BadRequest, 0},
      {"escape character", "GET /" + t + "/\x1b[0m HTTP/1.1\r\n", K::BadRequest, 0},
      {"DEL", "GET /" + t + "/0\x7f HTTP/1.1\r\n", K::BadRequest, 0},
      {"C1 control (U+0090)", "GET /" + t + "/\xc2\x90 HTTP/1.1\r\n", K::BadRequest, 0},
  };
  // The rows also show that any Unicode white space, from tab and line breaks to U+00A0, U+0085
  // and U+3000, separates method from target, that NUL, ESC, DEL or a C1 control in the target
  // gives Bad Request, that anything but exactly GET or HEAD gives Method Not Allowed, and that a
  // missing, wrong, upper-case or misplaced token gives Not Found.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ShareAnswer a = route_share_request(row.request, t, 2);
    EXPECT_EQ(a.kind, row.kind);
    // head_only must be set exactly when the request starts with HEAD, in every row and not only
    // downloads.
    EXPECT_EQ(a.head_only, row.request.rfind("HEAD", 0) == 0);
    if (row.kind == K::Download) {
      // The index is checked only for Download rows; the other rows carry 0 as a placeholder.
      EXPECT_EQ(a.index, row.index);
    }
  }
}

TEST_F(ShareServer, AddressCarriesLanAddressPortAndHexToken) {
  const Share s = start({{"notes.md", {104, 105}}});
  // The host is the same address lan_address reports, not loopback, though the tests themselves
  // connect over loopback.
  EXPECT_EQ(s.host, lan_address()) << s.address;
  EXPECT_GT(s.port, 0);
  EXPECT_EQ(s.token.size(), 32u);
}

TEST_F(ShareServer, TokensDifferBetweenShares) {
  const Share a = start({});
  const Share b = start({});
  // Each start draws a fresh token, so an address from an earlier share stops working.
  EXPECT_NE(a.token, b.token);
}

TEST_F(ShareServer, AnswersOnTheWireByteForByte) {
  const Share s = start({{"notes.md", {104, 105}}});
  ASSERT_FALSE(s.token.empty());
  // Both the href and the link text come from the shared name, and the 0 comes from its position
  // in the list.
  const std::string list_body = kPageStart + "<p><a href=\"0/notes.md\">notes.md</a></p>";
  const std::string list = ok("text/html; charset=utf-8", "", list_body);
  const std::string download =
      ok("application/octet-stream", "Content-Disposition: attachment; filename=\"notes.md\"\r\n",
         "hi");
  const std::string base = "/" + s.token;
  struct Row {
    const char* name;
    std::string request;
    std::string answer;
  };
  // Index 1 with one file and -1 both fall back to the list, and the HEAD rows expect the full
  // head with the body cut off, Content-Length still giving the body's size.
  const Row rows[] = {
      {"list page", "GET " + base + "/ HTTP/1.1\r\nHost: x\r\n\r\n", list},
      {"download by 0", "GET " + base + "/0/notes.md HTTP/1.1\r\n\r\n", download},
      {"download by +0", "GET " + base + "/+0/anything HTTP/1.1\r\n\r\n", download},
      {"1 of one file", "GET " + base + "/1/notes.md HTTP/1.1\r\n\r\n", list},
      {"-1", "GET " + base + "/-1/notes.md HTTP/1.1\r\n\r\n", list},
      {"no closing slash", "GET " + base + " HTTP/1.1\r\n\r\n", kNotFound},
      {"root", "GET / HTTP/1.1\r\n\r\n", kNotFound},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", kNotFound},
      {"wrong token", "GET /" + std::string(32, '0') + "/ HTTP/1.1\r\n\r\n", kNotFound},
      {"nothing sent, connection half-closed", "", kNotFound},
      {"HEAD of the list page", "HEAD " + base + "/ HTTP/1.1\r\n\r\n",
       list.substr(0, list.size() - list_body.size())},
      {"HEAD of a download", "HEAD " + base + "/0/notes.md HTTP/1.1\r\n\r\n",
       download.substr(0, download.size() - 2)},
      {"HEAD elsewhere", "HEAD /favicon.ico HTTP/1.1\r\n\r\n", kNotFound},
      {"POST", "POST " + base + "/0/notes.md HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
       kMethodNotAllowed},
      {"NUL in the target", "GET " + base + "/" + '\0' + " HTTP/1.1\r\n\r\n", kBadRequest},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ask(s.port, row.request), row.answer);
  }
}

TEST_F(ShareServer, ARequestLineSplitAcrossPacketsGetsTheFile) {
  const Share s = start({{"notes.md", {104, 105}}});
  // The token is split across two sends, so the route can only be found once the rest arrives.
  const int fd = connect_loopback(s.port);
  ASSERT_GE(fd, 0);
  const std::string first = "GET /" + s.token.substr(0, 10);
  const std::string rest = s.token.substr(10) + "/0/notes.md HTTP/1.1\r\nHost: phone\r\n\r\n";
  ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
  // A phone on a weak Wi-Fi link: the rest of the line comes 300 ms later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), ssize_t(rest.size()));
  // The server kept reading until the request line was whole, so the split token still matched.
  EXPECT_EQ(read_to_end(fd),
            ok("application/octet-stream",
               "Content-Disposition: attachment; filename=\"notes.md\"\r\n", "hi"));
  close(fd);
}

TEST_F(ShareServer, EmptyListShowsOnlyTheHeading) {
  const Share s = start({});
  // With no files the body is just the heading, and Content-Length counts only it.
  EXPECT_EQ(ask(s.port, "GET /" + s.token + "/ HTTP/1.1\r\n\r\n"),
            ok("text/html; charset=utf-8", "", kPageStart));
}

TEST_F(ShareServer, ListsFilesInOrderAndServesEach) {
  const Share s = start({{"a.md", bytes("first")}, {"b c.txt", bytes("second")}});
  EXPECT_EQ(ask(s.port, "GET /" + s.token + "/ HTTP/1.1\r\n\r\n"),
            ok("text/html; charset=utf-8", "",
               kPageStart +
                   "<p><a href=\"0/a.md\">a.md</a></p><p><a href=\"1/b c.txt\">b c.txt</a></p>"));
  // Only the index selects the file; the trailing b need not match the name, and the body is the
  // last six bytes of the answer.
  const std::string second = ask(s.port, "GET /" + s.token + "/1/b HTTP/1.1\r\n\r\n");
  EXPECT_EQ(second.substr(second.size() - 6), "second");
}

TEST_F(ShareServer, SilentConnectionGetsNotFoundAfterTwoSeconds) {
  const Share s = start({{"notes.md", {104, 105}}});
  const int fd = connect_loopback(s.port);
  ASSERT_GE(fd, 0);
  const auto t0 = std::chrono::steady_clock::now();
  const std::string answer = read_to_end(fd);
  const auto waited = std::chrono::steady_clock::now() - t0;
  close(fd);
  EXPECT_EQ(answer, kNotFound);
  // 1900 ms leaves slack for timer rounding under the two-second wait.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  // The server went back to serving afterwards.
  EXPECT_EQ(ask(s.port, "GET / HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(ShareServer, LargeDownloadArrivesWhole) {
  // 8 MiB with a pattern that varies each byte and shifts every 512 bytes, so dropped or repeated
  // chunks show up.
  std::vector<std::uint8_t> data(8 << 20);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const Share s = start({{"big.bin", data}});
  const std::string answer = ask(s.port, "GET /" + s.token + "/0/big.bin HTTP/1.1\r\n\r\n");
  const std::string head = share_download_head({"big.bin", data});
  // Checking the size first makes a short or padded body fail before the byte comparison.
  ASSERT_EQ(answer.size(), head.size() + data.size());
  EXPECT_EQ(answer.substr(0, head.size()), head);
  EXPECT_TRUE(answer.compare(head.size(), data.size(), std::string(data.begin(), data.end())) == 0);
}

TEST_F(ShareServer, ClientLeavingMidDownloadDoesNotEndTheServer) {
  const Share s = start({{"big.bin", std::vector<std::uint8_t>(32 << 20, 7)}});
  const int fd = connect_loopback(s.port);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /" + s.token + "/0/big.bin HTTP/1.1\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char some[1024];
  // Reading one piece confirms the download had started before the client leaves.
  ASSERT_GT(recv(fd, some, sizeof some, 0), 0);
  close(fd);  // the server's next writes fail with a broken pipe
  EXPECT_EQ(ask(s.port, "GET / HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(ShareServer, StopClosesThePort) {
  const Share s = start({{"notes.md", {104, 105}}});
  ASSERT_EQ(ask(s.port, "GET / HTTP/1.1\r\n\r\n"), kNotFound);
  share_stop();
  // With nothing listening any more, the connect is refused outright.
  EXPECT_EQ(connect_loopback(s.port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  share_stop();  // stopping twice is harmless
}

TEST_F(ShareServer, NewShareReplacesTheOldEvenWhileItIsReading) {
  const Share first = start({{"a.md", bytes("a")}});
  // Hold the first server inside its two-second read while the next share starts.
  const int held = connect_loopback(first.port);
  ASSERT_GE(held, 0);
  const Share second = start({{"b.md", bytes("b")}});
  EXPECT_EQ(read_to_end(held), "");  // closed unanswered when the old share ended
  close(held);
  // The old port is closed too, not just left unanswered.
  EXPECT_EQ(connect_loopback(first.port), -1);
  EXPECT_EQ(ask(second.port, "GET /" + second.token + "/0/b.md HTTP/1.1\r\n\r\n"),
            ok("application/octet-stream", "Content-Disposition: attachment; filename=\"b.md\"\r\n",
               "b"));
  // The old token means nothing to the new share.
  EXPECT_EQ(ask(second.port, "GET /" + first.token + "/ HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(ShareServer, StartAfterStopServesAgain) {
  start({});
  share_stop();
  const Share s = start({{"n.md", bytes("n")}});
  EXPECT_NE(ask(s.port, "GET /" + s.token + "/ HTTP/1.1\r\n\r\n").find("n.md"), std::string::npos);
}

TEST(LanAddress, IsDottedDecimal) {
  // Only the dotted shape is checked, not that each part is at most 255.
  EXPECT_TRUE(std::regex_match(lan_address(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

namespace {

// A client that asks for a download and then never reads: its small receive
// window fills at once and the server's writes to it stall.
int stalled_download(int port, const std::string& token) {
  const int fd = plumo::test_support::connect_loopback(port, 0, 4096);
  if (fd < 0) return -1;
  const std::string request = "GET /" + token + "/0/big.bin HTTP/1.1\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return fd;
}

}  // namespace

TEST_F(ShareServer, LongRequestHeadsStillGetTheWholeDownload) {
  std::vector<std::uint8_t> data(4 << 20);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  const Share s = start({{"big.bin", data}});
  const std::string head = share_download_head({"big.bin", data});
  // Phones send long cookie and user-agent lines; some heads exceed what is read at all.
  for (std::size_t pad : {3000u, 40000u}) {
    SCOPED_TRACE(pad);
    const std::string request =
        "GET /" + s.token + "/0/big.bin HTTP/1.1\r\nX-Pad: " + std::string(pad, 'p') + "\r\n\r\n";
    const std::string answer = ask(s.port, request);
    ASSERT_EQ(answer.size(), head.size() + data.size());
    EXPECT_TRUE(answer.compare(head.size(), data.size(), std::string(data.begin(), data.end())) ==
                0);
  }
}

TEST_F(ShareServer, StalledDownloadersDoNotBlockTheOthers) {
  const Share s = start({{"big.bin", std::vector<std::uint8_t>(4 << 20, 1)}});
  // All slots but one held by clients that stopped reading.
  std::vector<int> stalled;
  // ShareLimits{} gives the default limits, so the loop leaves one of max_connections free for the
  // list request.
  for (std::size_t i = 0; i + 1 < ShareLimits{}.max_connections; ++i) {
    stalled.push_back(stalled_download(s.port, s.token));
    ASSERT_GE(stalled.back(), 0);
  }
  // An immediate exact answer shows the stalled writes do not hold up a new connection.
  EXPECT_EQ(
      ask(s.port, "GET /" + s.token + "/ HTTP/1.1\r\n\r\n"),
      ok("text/html; charset=utf-8", "", kPageStart + "<p><a href=\"0/big.bin\">big.bin</a></p>"));
  for (int fd : stalled) close(fd);
}

TEST_F(ShareServer, AStalledDownloadIsDroppedAndFreesItsSlot) {
  ShareLimits limits;
  // A 500 ms stall limit and two slots let the two stalled clients fill the server, so the third
  // request must wait for a drop.
  limits.stall = std::chrono::milliseconds(500);
  limits.max_connections = 2;
  // Far more than the socket buffers on both sides can hold.
  auto r = share_start({{"big.bin", std::vector<std::uint8_t>(64 << 20, 1)}}, limits);
  ASSERT_TRUE(r.ok());
  const Share s = parse_address(r.value());
  const int a = stalled_download(s.port, s.token);
  const int b = stalled_download(s.port, s.token);
  // Waits in the backlog until a stalled client is dropped, then is served.
  EXPECT_EQ(ask(s.port, "GET / HTTP/1.1\r\n\r\n"), kNotFound);
  // The stalled ones were cut off: what they can still read ends early.
  for (int fd : {a, b}) {
    const std::string got = read_to_end(fd);
    // Fewer than 64 MiB means the connection ended before the body was complete.
    EXPECT_LT(got.size(), std::size_t(64 << 20));
    close(fd);
  }
}
