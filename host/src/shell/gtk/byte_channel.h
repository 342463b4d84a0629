#pragma once
// The messages between the program and its web process extension that carry
// the bridge's bulk bytes as sealed memfds (see extension/byte_channel.cpp).

namespace plumo {

// The global the extension gives the app page's main frame; bridge.js takes it
// and deletes it before any page script runs.
inline constexpr const char* kByteChannelGlobal = "__plumoBytes";
// The file the program loads into its web processes, and refuses to start without.
inline constexpr const char* kByteChannelModule = "plumo-bytes.so";

// Web process -> program, answered by one of the replies below.
inline constexpr const char* kFetchMessage = "plumo.bytes.fetch";    // (s) id -> kBytesReply
inline constexpr const char* kUploadMessage = "plumo.bytes.upload";  // one fd -> kIdReply
// Program -> web process.
inline constexpr const char* kBytesReply = "plumo.bytes";        // one fd
inline constexpr const char* kIdReply = "plumo.bytes.id";        // (s) id in the uploads store
inline constexpr const char* kErrorReply = "plumo.bytes.error";  // (s) text for the page

}  // namespace plumo
