/*
 * Parses raw request heads for the share server and builds the exact bytes it writes back.
 * route_share_request reads the first two words of the request line, checks the method and the
 * token prefix, and picks a download index or the list page. The response builders turn that
 * choice into HTTP/1.1 heads that close the connection, escaping file names for HTML and for
 * headers.
 */
#include "core/share_request.h"

#include <glib.h>

#include <limits>
#include <string>

namespace plumo {
namespace {

// Unicode White_Space: what separates the words of a request line.
bool is_white_space(gunichar c) {
  // The listed cases plus the range in default make up the set: U+00A0 ends a word, U+200B does
  // not.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// C0 controls, DEL and C1 controls; tab never reaches a word, since it counts as white space
// first.
bool is_control(gunichar c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The request line's first two white-space separated words, as UTF-8 with invalid
// bytes replaced. Read from the raw bytes: a NUL is a character here, not an end.
struct RequestLine {
  int words = 0;
  std::string method;
  std::string target = "/";  // "/" when there is no second word
  bool target_has_control = false;
};

RequestLine request_line(std::string_view request) {
  RequestLine line;
  std::string word;
  bool control = false;
  // Empty words are skipped, so a run of white space counts as one separator; the control mark is
  // reset for each word.
  auto end_word = [&] {
    if (word.empty()) return;
    if (++line.words == 1) line.method = word;
    if (line.words == 2) {
      line.target = word;
      line.target_has_control = control;
    }
    word.clear();
    control = false;
  };
  const char* p = request.data();
  const char* const end = p + request.size();
  while (p < end && line.words < 2) {
    gunichar c;
    std::size_t step = 1;
    if (static_cast<unsigned char>(*p) < 0x80) {
      c = static_cast<unsigned char>(*p);
    } else {
      // Given end - p, the validator refuses a sequence cut off at the buffer's end instead of
      // reading past it: -1 means invalid, -2 means incomplete.
      c = g_utf8_get_char_validated(p, end - p);
      if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        // step stays 1, so the bytes C3 28 give U+FFFD followed by "(".
        c = 0xFFFD;  // one invalid byte, one replacement character
      } else {
        step = static_cast<std::size_t>(g_utf8_next_char(p) - p);
      }
    }
    p += step;
    if (is_white_space(c)) {
      end_word();
      continue;
    }
    char utf8[6];
    // Each character is re-encoded, so the kept word is valid UTF-8 even when the input was not; a
    // NUL byte is kept and marks the word as holding a control.
    word.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    control = control || is_control(c);
  }
  end_word();
  return line;
}

// An optional "+" then one or more digits, fitting in 64 bits.
bool parse_index(std::string_view s, std::uint64_t& out) {
  // "+5" parses as 5; "+", "", "-1" and "5x" fail.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    // The digit is refused before v * 10 + d would pass 2^64 - 1: "18446744073709551615" parses,
    // "18446744073709551616" does not.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// The page sends names of letters, digits, "_", " ", "." and "-"; anything else
// is escaped so a stray name can neither add markup nor end the attribute.
std::string html_text(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Likewise, a stray quote or line break must not add or split a header.
std::string header_filename(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above stay, so UTF-8 names pass unchanged.
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') c = '_';
  }
  return out;
}

std::string empty_answer(const char* status, const char* extra) {
  // `extra` must be whole header lines, each ending in "\r\n".
  return std::string("HTTP/1.1 ") + status + "\r\n" + extra +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string ok_head(const std::string& type, const std::string& extra, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

ShareAnswer route_share_request(std::string_view request, std::string_view token,
                                std::size_t file_count) {
  const RequestLine line = request_line(request);
  // An empty, cut-off or one-word head gets 404 before the method is checked.
  if (line.words < 2) return {ShareAnswerKind::NotFound, 0};
  const bool head_only = line.method == "HEAD";
  if (line.method != "GET" && !head_only) return {ShareAnswerKind::MethodNotAllowed, 0};
  if (line.target_has_control) return {ShareAnswerKind::BadRequest, 0, head_only};
  const std::string& target = line.target;
  // The token must be followed by "/": "/TOKEN" alone gives 404.
  const std::string prefix = "/" + std::string(token) + "/";
  if (target.compare(0, prefix.size(), prefix) != 0)
    return {ShareAnswerKind::NotFound, 0, head_only};
  std::string_view rest(target);
  rest.remove_prefix(prefix.size());
  // Only the segment up to the next "/" is the index, so "/T/1/notes.txt" with three files
  // downloads file 1.
  const std::string_view segment = rest.substr(0, rest.find('/'));
  std::uint64_t index = 0;
  if (parse_index(segment, index) && index < file_count) {
    return {ShareAnswerKind::Download, static_cast<std::size_t>(index), head_only};
  }
  // "/T/" itself, a non-number or an index out of range all get the list page.
  return {ShareAnswerKind::List, 0, head_only};
}

bool share_head_complete(std::string_view got) {
  // "\r\n\r\n", "\n\n" and the mixed forms all hold one of these.
  return got.find("\n\n") != std::string_view::npos || got.find("\n\r\n") != std::string_view::npos;
}

const std::string& share_not_found_response() {
  static const std::string response =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return response;
}

const std::string& share_bad_request_response() {
  static const std::string response = empty_answer("400 Bad Request", "");
  return response;
}

const std::string& share_method_not_allowed_response() {
  static const std::string response =
      empty_answer("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
  return response;
}

std::string share_list_response(const std::vector<SharedFile>& files, bool head_only) {
  std::string body = "<meta name=viewport content='width=device-width'><h2>Plumo</h2>";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = html_text(files[i].name);
    body += "<p><a href=\"" + std::to_string(i) + "/" + name + "\">" + name + "</a></p>";
  }
  const std::string head = ok_head("text/html; charset=utf-8", "", body.size());
  // Content-Length counts the body even for HEAD, so HEAD reports the length GET would send.
  return head_only ? head : head + body;
}

std::string share_download_head(const SharedFile& file) {
  return ok_head(
      "application/octet-stream",
      "Content-Disposition: attachment; filename=\"" + header_filename(file.name) + "\"\r\n",
      file.data.size());
}

}  // namespace plumo
