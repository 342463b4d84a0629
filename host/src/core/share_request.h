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

enum class ShareAnswerKind { NotFound, List, Download };

struct ShareAnswer {
  ShareAnswerKind kind = ShareAnswerKind::NotFound;
  std::size_t index = 0;  // the file to download, for Download
};

// Routes the raw bytes of a request head (possibly empty, cut or garbage)
// against the share's token and number of files.
ShareAnswer route_share_request(std::string_view request, std::string_view token,
                                std::size_t file_count);

// The 404 answer: head only, 64 bytes.
const std::string& share_not_found_response();
// The whole list-page answer, head and body.
std::string share_list_response(const std::vector<SharedFile>& files);
// The head of a download answer; the file's bytes follow it unchanged.
std::string share_download_head(const SharedFile& file);

}  // namespace plumo
