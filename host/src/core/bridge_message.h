#pragma once
// Decodes one message of the page's bridge: the secret first, then the
// command's kind and name, and only then its arguments, with their size and
// nesting bounded, so a forged or hostile message costs almost nothing.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plumo {

// Bulk bytes take the byte channel; a call is names, flags and short lists.
constexpr std::size_t kMaxMessageBytes = std::size_t(64) << 20;
// Arrays and objects nested inside the arguments, the arguments object being level 0.
constexpr int kMaxArgsDepth = 64;

enum class BridgeVerdict {
  Call,     // kind, name and args are set
  Refused,  // not from the page the secret was given to: answered without a word why
  Invalid,  // from the page, but unusable: `error` says why ("invalid args …")
};

struct BridgeMessage {
  BridgeVerdict verdict = BridgeVerdict::Refused;
  std::string kind;
  std::string name;
  nlohmann::json args;
  std::string error;
};

// `text` is what bridge.js sends: {"secret":S,"kind":K,"name":N,"args":A}, in that order.
BridgeMessage decode_bridge_message(std::string_view text, std::string_view secret);

}  // namespace plumo
