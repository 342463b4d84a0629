#include "core/bridge_message.h"

#include <exception>

namespace plumo {
namespace {

using nlohmann::json;

constexpr std::string_view kArgsKey = ",\"args\":";
// Kind and name are short words; a longer head is not ours.
constexpr std::size_t kMaxHeadBytes = 4096;

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

BridgeMessage invalid(BridgeMessage m, const std::string& why) {
  m.verdict = BridgeVerdict::Invalid;
  m.error = "invalid args for command `" + m.name + "`: " + why;
  return m;
}

// The parser's own words, without its "[json.exception…] " tag and cut short.
std::string parse_reason(const std::exception& e) {
  std::string what = e.what();
  const std::size_t tag = what.find("] ");
  if (tag != std::string::npos) what.erase(0, tag + 2);
  if (what.size() > 200) what = what.substr(0, 200) + "…";
  return what;
}

}  // namespace

BridgeMessage decode_bridge_message(std::string_view text, std::string_view secret) {
  BridgeMessage m;
  // The secret is checked before anything of the message is parsed.
  const std::string_view open = "{\"secret\":\"";
  if (secret.empty() || text.size() < open.size() + secret.size() + 2 ||
      text.substr(0, open.size()) != open ||
      !same_secret(text.substr(open.size(), secret.size()), secret) ||
      text.substr(open.size() + secret.size(), 2) != "\",") {
    return m;
  }
  const std::size_t head_start = open.size() + secret.size() + 1;
  // Kind and name are JSON strings, in which `,"args":` cannot occur unescaped.
  const std::size_t args_at = text.find(kArgsKey, head_start);
  if (args_at == std::string_view::npos || args_at - head_start > kMaxHeadBytes ||
      text.back() != '}') {
    m.verdict = BridgeVerdict::Invalid;
    m.error = "malformed bridge call";
    return m;
  }
  const json head =
      json::parse("{" + std::string(text.substr(head_start + 1, args_at - head_start - 1)) + "}",
                  nullptr, false);
  if (!head.is_object() || !head.contains("kind") || !head["kind"].is_string() ||
      !head.contains("name") || !head["name"].is_string() || head.size() != 2) {
    m.verdict = BridgeVerdict::Invalid;
    m.error = "malformed bridge call";
    return m;
  }
  m.kind = head["kind"].get<std::string>();
  m.name = head["name"].get<std::string>();
  if (text.size() > kMaxMessageBytes) {
    return invalid(std::move(m), "the call is larger than " +
                                     std::to_string(kMaxMessageBytes >> 20) +
                                     " MiB; bulk bytes go through the byte channel");
  }
  const std::string_view args =
      text.substr(args_at + kArgsKey.size(), text.size() - args_at - kArgsKey.size() - 1);
  // The parser itself keeps its stack on the heap; what is deeper than allowed
  // is dropped as it is read, so no recursive copy or destruction ever meets it.
  bool too_deep = false;
  json::parser_callback_t bound = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth > kMaxArgsDepth) {
      too_deep = true;
      return false;
    }
    return !too_deep;
  };
  try {
    m.args = json::parse(args.begin(), args.end(), bound);
  } catch (const std::exception& e) {
    return invalid(std::move(m), "not valid JSON: " + parse_reason(e));
  }
  if (too_deep) {
    m.args = nullptr;
    return invalid(std::move(m),
                   "arguments nest deeper than " + std::to_string(kMaxArgsDepth) + " levels");
  }
  m.verdict = BridgeVerdict::Call;
  return m;
}

}  // namespace plumo
