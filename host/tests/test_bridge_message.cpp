// Decoding of the bridge's messages: the secret before anything else, bounded
// size and nesting, and a clear text for what the page sent wrong.
#include "core/bridge_message.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using plumo::BridgeVerdict;
using plumo::decode_bridge_message;

// Sixty-four characters, so the rows below can test a secret one character short, one too long and
// one changed in its last position.
const std::string kSecret = std::string(64, 'a').replace(10, 5, "0f3c9");

// args is spliced in raw so that rows can send malformed JSON. The other fields go through dump
// for escaping.
std::string message(const std::string& secret, const std::string& name, const std::string& args,
                    const std::string& kind = "invoke") {
  return "{\"secret\":" + json(secret).dump() + ",\"kind\":" + json(kind).dump() +
         ",\"name\":" + json(name).dump() + ",\"args\":" + args + "}";
}

// depth brackets opened then closed, for example nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BridgeMessage, TheSecretComesFirstOrTheMessageIsRefused) {
  std::string wrong = kSecret;
  wrong[63] = 'b';
  // Refused covers non-JSON, a missing secret, an empty secret, a changed one, one a character
  // short or long, and a right secret that is not the first key.
  const std::string rows[] = {
      "",
      "null",
      "{}",
      message("", "backup_list", "{}"),
      message(wrong, "backup_list", "{}"),
      message(kSecret.substr(0, 63), "backup_list", "{}"),
      message(kSecret + "a", "backup_list", "{}"),
      "{\"kind\":\"invoke\",\"secret\":\"" + kSecret + "\",\"name\":\"x\",\"args\":{}}",
      // Hostile bodies behind a wrong secret are never looked at.
      message(wrong, "read_file", nested(100000)),
      message(wrong, "read_file", "{\"path\":\"\\ud800\"}"),
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(0, 120));
    EXPECT_EQ(decode_bridge_message(text, kSecret).verdict, BridgeVerdict::Refused);
  }
  // An empty expected secret refuses even a message that carries the empty secret.
  EXPECT_EQ(decode_bridge_message(message("", "x", "{}"), "").verdict, BridgeVerdict::Refused);
}

TEST(BridgeMessage, GivesKindNameAndArgumentsOfAGoodCall) {
  // An array nested 64 deep under an object key is accepted, while the row below with 65 under a
  // key is rejected.
  const json args = {
      {"name", "Plumo-1.plmo"}, {"data", {1, 2, 3}}, {"deep", json::parse(nested(64))}};
  auto m = decode_bridge_message(message(kSecret, "backup_write", args.dump()), kSecret);
  ASSERT_EQ(m.verdict, BridgeVerdict::Call) << m.error;
  EXPECT_EQ(m.kind, "invoke");
  EXPECT_EQ(m.name, "backup_write");
  EXPECT_EQ(m.args, args);
  // A name that spells the args key is still only a name.
  auto odd = decode_bridge_message(message(kSecret, "x\",\"args\":1", "{}", "service"), kSecret);
  ASSERT_EQ(odd.verdict, BridgeVerdict::Call) << odd.error;
  EXPECT_EQ(odd.name, "x\",\"args\":1");
  EXPECT_EQ(odd.kind, "service");
  // The args are the {} sent, not the 1 spelled inside the name string.
  EXPECT_EQ(odd.args, json::object());
}

TEST(BridgeMessage, RejectsWhatTheArgumentsCannotBe) {
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } rows[] = {
      {"nesting far too deep", message(kSecret, "read_file", nested(100000)),
       "invalid args for command `read_file`: arguments nest deeper than 64 levels"},
      {"one level too deep", message(kSecret, "read_file", "{\"a\":" + nested(65) + "}"),
       "invalid args for command `read_file`: arguments nest deeper than 64 levels"},
      {"objects too deep",
       message(kSecret, "x",
               [] {
                 // Seventy nested objects, one key per level, built by hand because nested() only
                 // makes arrays.
                 std::string s;
                 for (int i = 0; i < 70; ++i) s += "{\"k\":";
                 return s + "1" + std::string(70, '}');
               }()),
       "invalid args for command `x`: arguments nest deeper than 64 levels"},
      {"lone surrogate", message(kSecret, "read_file", "{\"path\":\"\\ud800.pdf\"}"),
       "invalid args for command `read_file`: not valid JSON: parse error"},
      {"args cut short", message(kSecret, "x", "{\"a\":[1,2"),
       "invalid args for command `x`: not valid JSON: "},
      {"too large",
       message(kSecret, "save_file", "[\"" + std::string(plumo::kMaxMessageBytes, 'x') + "\"]"),
       "invalid args for command `save_file`: the call is larger than 64 MiB; bulk bytes go "
       "through the byte channel"},
      {"no args", "{\"secret\":\"" + kSecret + "\",\"kind\":\"invoke\",\"name\":\"x\"}",
       "malformed bridge call"},
      {"name not a string",
       "{\"secret\":\"" + kSecret + "\",\"kind\":\"invoke\",\"name\":7,\"args\":{}}",
       "malformed bridge call"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = decode_bridge_message(row.text, kSecret);
    EXPECT_EQ(m.verdict, BridgeVerdict::Invalid);
    // Parse errors end with the parser's own message, so only the prefix is compared. Every other
    // error must match in full, including the malformed-envelope rows, which name no command.
    if (m.error.find("not valid JSON") != std::string::npos)
      EXPECT_EQ(m.error.rfind(row.error, 0), 0u) << m.error;
    else
      EXPECT_EQ(m.error, row.error);
  }
}

}  // namespace
