#pragma once
// What the share server answers to one request, and the exact bytes it writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plumo {

struct SharedFile {
  std::string name;
  std::vector<std::uint8_t> data;
};

enum class ShareAnswerKind { NotFound, List, Download, BadRequest, MethodNotAllowed };

struct ShareAnswer {
  ShareAnswerKind kind = ShareAnswerKind::NotFound;
  std::size_t index = 0;   // the file to download, for Download
  bool head_only = false;  // a HEAD request: the answer's head without its body
};

// Routes the raw bytes of a request head (possibly empty, cut or garbage)
// against the share's token and number of files: GET and HEAD are served, other
// methods get 405, a target holding a control character 400.
ShareAnswer route_share_request(std::string_view request, std::string_view token,
                                std::size_t file_count);

// Whether `got` holds a whole request head (it ends at the first empty line).
bool share_head_complete(std::string_view got);

// The 404 answer: head only, 64 bytes.
const std::string& share_not_found_response();
// The 400 and 405 answers, head only.
const std::string& share_bad_request_response();
const std::string& share_method_not_allowed_response();
// The whole list-page answer, head and body, or only the head.
std::string share_list_response(const std::vector<SharedFile>& files, bool head_only = false);
// The head of a download answer; the file's bytes follow it unchanged.
std::string share_download_head(const SharedFile& file);

}  // namespace plumo
