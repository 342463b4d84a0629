#include "core/share_request.h"

#include <glib.h>

#include <limits>

namespace plumo {
namespace {

// Unicode White_Space: what separates the words of a request line.
bool is_white_space(gunichar c) {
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

// The second white-space separated word, or "/" when there are fewer than two.
std::string request_target(std::string_view request) {
  gchar* text = g_utf8_make_valid(request.data(), static_cast<gssize>(request.size()));
  const gchar* end = text + std::char_traits<char>::length(text);
  std::string target = "/";
  int word = 0;
  const gchar* start = nullptr;
  for (const gchar* p = text;; p = g_utf8_next_char(p)) {
    const bool at_end = p >= end;
    const bool space = !at_end && is_white_space(g_utf8_get_char(p));
    if (!at_end && !space) {
      if (!start) start = p;
      continue;
    }
    if (start) {
      if (++word == 2) {
        target.assign(start, p);
        break;
      }
      start = nullptr;
    }
    if (at_end) break;
  }
  g_free(text);
  return target;
}

// An optional "+" then one or more digits, fitting in 64 bits.
bool parse_index(std::string_view s, std::uint64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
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
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') c = '_';
  }
  return out;
}

std::string ok_head(const std::string& type, const std::string& extra, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

ShareAnswer route_share_request(std::string_view request, std::string_view token,
                                std::size_t file_count) {
  const std::string target = request_target(request);
  const std::string prefix = "/" + std::string(token) + "/";
  if (target.compare(0, prefix.size(), prefix) != 0) return {ShareAnswerKind::NotFound, 0};
  std::string_view rest(target);
  rest.remove_prefix(prefix.size());
  const std::string_view segment = rest.substr(0, rest.find('/'));
  std::uint64_t index = 0;
  if (parse_index(segment, index) && index < file_count) {
    return {ShareAnswerKind::Download, static_cast<std::size_t>(index)};
  }
  return {ShareAnswerKind::List, 0};
}

const std::string& share_not_found_response() {
  static const std::string response =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return response;
}

std::string share_list_response(const std::vector<SharedFile>& files) {
  std::string body = "<meta name=viewport content='width=device-width'><h2>Plumo</h2>";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = html_text(files[i].name);
    body += "<p><a href=\"" + std::to_string(i) + "/" + name + "\">" + name + "</a></p>";
  }
  return ok_head("text/html; charset=utf-8", "", body.size()) + body;
}

std::string share_download_head(const SharedFile& file) {
  return ok_head(
      "application/octet-stream",
      "Content-Disposition: attachment; filename=\"" + header_filename(file.name) + "\"\r\n",
      file.data.size());
}

}  // namespace plumo
