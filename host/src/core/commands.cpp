/*
 * Dispatches the page's bridge commands by name. dispatch wraps the reply so it fires only once,
 * finds the command's row in kCommands, checks that the arguments are an object, and hands the
 * handler a Call whose Args reads and validates named values, naming the argument and command in
 * each failure. Handlers answer at once, move slow work off the main loop with
 * reply_from_background, or queue share work on the ShareLane thread; deferred answers return to
 * the GLib main loop through run_on_main. Byte arguments arrive inline as numbers or as ids taken
 * from the upload store, and bulk results go back as sealed bytes instead of JSON.
 */
#include "core/commands.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/backup_folder.h"
#include "core/file_io.h"
#include "core/font_subset.h"
#include "core/handoff.h"
#include "core/share_server.h"

namespace plumo {
namespace {

using nlohmann::json;
using SharedBytes = std::shared_ptr<const Bytes>;

// Every type not named here, numbers of any storage among them, reads as "a number" in error
// texts.
const char* json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// Reads named arguments; every failure names the argument and the command.
class Args {
 public:
  // Holds references, not copies, to the command name and arguments, so an Args is only usable
  // while the dispatch that built it is running.
  Args(const std::string& cmd, const json& args, ByteStore* uploads)
      : m_cmd(cmd), m_args(args), m_uploads(uploads) {}

  [[nodiscard]] Result<std::string> text(const char* key) const {
    const json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return wrong(key, *v, "a string");
    return v->get<std::string>();
  }

  // A text naming a file: a NUL would end it early, so the name checked and the
  // file opened could differ.
  [[nodiscard]] Result<std::string> path(const char* key) const {
    auto t = text(key);
    // Only a text that was read is scanned; a missing or non-string key passes its own error
    // through unchanged.
    if (t && t.value().find('\0') != std::string::npos)
      return invalid(key, "a path cannot contain a NUL character");
    return t;
  }

  [[nodiscard]] Result<bool> flag(const char* key) const {
    const json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_boolean()) return wrong(key, *v, "a boolean");
    return v->get<bool>();
  }

  // The result either shares the upload store's buffer or owns a freshly built list, so a handler
  // may keep it past this call.
  [[nodiscard]] Result<SharedBytes> bytes(const char* key) const {
    const json* v = find(key);
    if (!v) return missing(key);
    auto r = decode_bytes(*v);
    if (!r) return invalid(key, r.error());
    return std::move(r).value();
  }

  [[nodiscard]] Result<std::vector<SharedFile>> files(const char* key) const {
    const json* v = find(key);
    if (!v) return missing(key);
    // For example, [["a.txt", [1, 2]]] yields one file of two bytes; the first bad item stops the
    // scan, and its index is named in the error.
    if (!v->is_array()) return wrong(key, *v, "an array of [name, bytes] pairs");
    std::vector<SharedFile> files;
    for (std::size_t i = 0; i < v->size(); ++i) {
      const json& item = (*v)[i];
      std::string at = "item " + std::to_string(i) + ": ";
      if (!item.is_array() || item.size() != 2) {
        return invalid(
            key, at + "expected a [name, bytes] pair, found " +
                     (item.is_array() ? std::to_string(item.size()) + " items" : json_kind(item)));
      }
      if (!item[0].is_string())
        return invalid(key, at + "expected a name string, found " + json_kind(item[0]));
      auto data = decode_bytes(item[1]);
      if (!data) return invalid(key, at + data.error());
      // The shared bytes are copied into the file's own vector.
      files.push_back(SharedFile{item[0].get<std::string>(), *data.value()});
    }
    return files;
  }

 private:
  const json* find(const char* key) const {
    auto it = m_args.find(key);
    return it == m_args.end() ? nullptr : &*it;
  }

  // A byte list: JSON numbers 0-255, or {"$bytes": id} naming bytes the bridge uploaded.
  Result<SharedBytes> decode_bytes(const json& v) const {
    if (v.is_object() && v.size() == 1 && v.contains("$bytes") && v["$bytes"].is_string()) {
      // take removes the upload, so the same id used twice, or used after it has expired, fails;
      // with no upload store, every id is unknown.
      SharedBytes held = m_uploads ? m_uploads->take(v["$bytes"].get<std::string>()) : nullptr;
      if (!held) return fail("unknown or expired byte upload");
      return held;
    }
    if (!v.is_array()) return fail(std::string("expected a byte list, found ") + json_kind(v));
    auto out = std::make_shared<Bytes>();
    out->reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const json& b = v[i];
      // A non-negative integer may be stored as signed or unsigned, so both are accepted; 1.0, 256
      // and -1 all fail.
      bool is_byte =
          (b.is_number_unsigned() && b.get<std::uint64_t>() <= 255) ||
          (b.is_number_integer() && b.get<std::int64_t>() >= 0 && b.get<std::int64_t>() <= 255);
      if (!is_byte)
        return fail("invalid byte " + b.dump() + " at index " + std::to_string(i) +
                    ", expected 0-255");
      // The check above bounds the value to 0-255, so reading it as unsigned gives the same number
      // whichever way it is stored.
      out->push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return SharedBytes(std::move(out));
  }

  // For example: invalid args `data` for command `save_file`: expected a byte list, found a
  // string.
  Error invalid(const char* key, const std::string& why) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + m_cmd + "`: " + why);
  }
  Error missing(const char* key) const {
    return invalid(key, "missing required key " + std::string(key));
  }
  Error wrong(const char* key, const json& v, const char* expected) const {
    return invalid(key, std::string("expected ") + expected + ", found " + json_kind(v));
  }

  // These are references: the Call and its Args last only for one dispatch.
  const std::string& m_cmd;
  const json& m_args;
  ByteStore* m_uploads;
};

// name refers to dispatch's argument, and reply is the once-wrapped reply, which is copied
// wherever an answer is deferred.
struct Call {
  const std::string& name;
  Args args;
  CommandServices& services;
  Reply reply;
};

CommandOutput json_out(json j) { return CommandOutput{std::move(j), nullptr}; }

// The extension rule of `read_file`: after the last dot of the final
// component, not counting a leading dot; compared case-insensitively.
bool read_allowed(const std::string& path) {
  // "/x/a.tar.PDF" gives "pdf" and is allowed; "/x/.epub" (dot at 0) and "/x.y/book" (no dot in
  // the base) are refused.
  std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = base.substr(dot + 1);
  // An extension that is not valid UTF-8 is refused before the byte-wise lowering.
  if (!g_utf8_validate(ext.data(), static_cast<gssize>(ext.size()), nullptr)) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kAllowed[] = {"pdf", "epub", "mobi", "azw", "plmo"};
  return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                     [&](const char* a) { return ext == a; });
}

// Runs `work` away from the main loop, then answers with its result on it.
void reply_from_background(CommandServices& s, Reply reply,
                           std::function<Result<CommandOutput>()> work) {
  // The slot is shared by both callbacks: work fills it off the main loop, and the second callback
  // moves it into the reply, so the services must run them in that order.
  auto result = std::make_shared<std::optional<Result<CommandOutput>>>();
  s.run_in_background(
      [result, work = std::move(work)] {
        // Exceptions become failed results, so the main-loop callback always finds a value to
        // send.
        try {
          *result = work();
        } catch (const std::exception& e) {
          *result = fail(e.what());
        }
      },
      [result, reply] { reply(std::move(**result)); });
}

void save_file(Call& c) {
  auto name = c.args.path("name");
  if (!name) return c.reply(Error{name.error()});
  auto data = c.args.bytes("data");
  if (!data) return c.reply(Error{data.error()});
  // The save dialog is an optional service; without it the command fails instead of writing
  // anywhere.
  if (!c.services.choose_save_path) return c.reply(fail("the save dialog is not available"));
  CommandServices& s = c.services;
  // The reply and the bytes are copied into the callback because the Call ends with this function;
  // the services are captured by reference, so the table owning them must outlive the dialog.
  Reply reply = c.reply;
  SharedBytes bytes = data.value();
  s.choose_save_path(name.value(), [&s, reply, bytes](Result<std::optional<std::string>> chosen) {
    if (!chosen) return reply(Error{chosen.error()});
    // No chosen path answers false, not an error.
    if (!chosen.value()) return reply(json_out(false));
    reply_from_background(s, reply, [path = *chosen.value(), bytes]() -> Result<CommandOutput> {
      // Unlike backups, this passes no FileMode, so the file gets replace_file's default mode.
      auto written = replace_file(path, *bytes);
      if (!written) return Error{written.error()};
      return json_out(true);
    });
  });
}

void read_file(Call& c) {
  auto path = c.args.path("path");
  if (!path) return c.reply(Error{path.error()});
  if (!read_allowed(path.value())) return c.reply(fail("File type not allowed"));
  // A descriptor slot is taken before the read is queued; when none is free, the call fails at
  // once instead of waiting.
  DescriptorBudget::Lease slot = c.services.descriptors->try_take();
  if (!slot) return c.reply(fail(kTooManyOpenText));
  // A book can be hundreds of megabytes: read it away from the window's loop.
  reply_from_background(c.services, c.reply, [p = path.value(), slot]() -> Result<CommandOutput> {
    try {
      // A link is judged by the file it leads to: book.epub -> /etc/hostname is no book.
      auto read = read_regular_file(p, kMaxReadBytes, [](const std::string& target) {
        return read_allowed(target) ? Result<Unit>(Unit{}) : fail("File type not allowed");
      });
      if (!read) return Error{read.error()};
      // The slot stays taken until the page has fetched the result or it was dropped.
      std::shared_ptr<const SealedBytes> bytes(new SealedBytes(std::move(read).value()),
                                               [slot](const SealedBytes* b) { delete b; });
      // The deleter's captured lease is what keeps the slot held for as long as any holder keeps
      // the bytes; the JSON part is left null for bulk results.
      return CommandOutput{nullptr, std::move(bytes)};
    } catch (const std::bad_alloc&) {
      // Only allocation failure is caught here; other exceptions reach reply_from_background's
      // handler, which answers with their text.
      return fail("not enough memory to read " + p);
    }
  });
}

void take_open_file(Call& c) {
  // Without a pending source, the answer is JSON null, the same as when nothing is waiting.
  std::optional<std::string> path = c.services.pending ? c.services.pending->take() : std::nullopt;
  c.reply(json_out(path ? json(*path) : json(nullptr)));
}

void backup_list_command(Call& c) {
  json list = json::array();
  // Each backup goes to the page as a [name, path] pair, in backup_list's greatest-first order.
  for (const BackupEntry& e : backup_list()) list.push_back(json::array({e.name, e.path}));
  c.reply(json_out(std::move(list)));
}

void backup_write_command(Call& c) {
  auto name = c.args.text("name");
  if (!name) return c.reply(Error{name.error()});
  auto data = c.args.bytes("data");
  if (!data) return c.reply(Error{data.error()});
  // Unlike read_file, this write runs on the calling thread.
  auto path = backup_write(name.value(), *data.value());
  if (!path) return c.reply(Error{path.error()});
  c.reply(json_out(path.value()));
}

void privacy(Call& c) {
  auto on = c.args.flag("on");
  if (!on) return c.reply(Error{on.error()});
  // Without a capture-shield service, the call changes nothing but still answers null.
  if (c.services.set_capture_shield) c.services.set_capture_shield(on.value());
  c.reply(json_out(nullptr));
}

// Share commands run away from the window's loop (ending a share waits for its
// thread), one after another in the order the page called them, on a thread of
// their own: a stop must never overtake the start before it.
class ShareLane {
 public:
  // The worker thread starts on the first post and then serves every later job, one at a time in
  // posting order.
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
    m_jobs.push_back(std::move(job));
    m_ready.notify_one();
  }
  // Queued jobs still run before the thread ends, because loop only returns once closing is set
  // and the queue is empty.
  ~ShareLane() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_closing = true;
    }
    m_ready.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ready.wait(hold, [&] { return m_closing || !m_jobs.empty(); });
        // The queue can only be empty here when closing was set.
        if (m_jobs.empty()) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      job();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_jobs;
  bool m_closing = false;
  std::thread m_thread;
};

void reply_in_share_order(Reply reply, std::function<Result<CommandOutput>()> work) {
  // One function-local lane serves all share commands; its destructor runs at program exit,
  // draining the queue and joining the thread.
  static ShareLane lane;
  lane.post([reply = std::move(reply), work = std::move(work)] {
    auto result = std::make_shared<std::optional<Result<CommandOutput>>>();
    try {
      *result = work();
    } catch (const std::exception& e) {
      *result = fail(e.what());
    }
    // The work runs on the lane, but the reply is always queued to the main loop.
    run_on_main([reply, result] { reply(std::move(**result)); });
  });
}

void share_start_command(Call& c) {
  auto files = c.args.files("files");
  if (!files) return c.reply(Error{files.error()});
  // The files are held by a shared_ptr so that the non-mutable job lambda can still move them into
  // share_start.
  auto shared = std::make_shared<std::vector<SharedFile>>(std::move(files).value());
  reply_in_share_order(c.reply, [shared]() -> Result<CommandOutput> {
    auto address = share_start(std::move(*shared));
    if (!address) return Error{address.error()};
    return json_out(address.value());
  });
}

void share_stop_command(Call& c) {
  reply_in_share_order(c.reply, []() -> Result<CommandOutput> {
    share_stop();
    return json_out(nullptr);
  });
}

void bluetooth_send_command(Call& c) {
  auto name = c.args.text("name");
  if (!name) return c.reply(Error{name.error()});
  auto data = c.args.bytes("data");
  if (!data) return c.reply(Error{data.error()});
  // bluetooth_send runs on the calling thread, and its error text is passed through as is.
  auto sent = bluetooth_send(name.value(), *data.value());
  if (!sent) return c.reply(Error{sent.error()});
  c.reply(json_out(nullptr));
}

void font_subset_command(Call& c) {
  auto text = c.args.text("text");
  if (!text) return c.reply(Error{text.error()});
  auto bold = c.args.flag("bold");
  if (!bold) return c.reply(Error{bold.error()});
  reply_from_background(
      c.services, c.reply, [t = text.value(), b = bold.value()]() -> Result<CommandOutput> {
        // The subset for the text, bold or regular, is built from PLUMO_FONT_DIR and returned as
        // sealed bytes for the page to fetch.
        auto font = note_font_subset(PLUMO_FONT_DIR, b, t);
        if (!font) return Error{font.error()};
        return CommandOutput{nullptr, std::make_shared<const SealedBytes>(std::move(font).value())};
      });
}

struct Row {
  const char* name;
  void (*run)(Call&);
};

// dispatch matches call names against this table, and names() lists them in this order.
const Row kCommands[] = {
    {"save_file", save_file},
    {"read_file", read_file},
    {"take_open_file", take_open_file},
    {"backup_list", backup_list_command},
    {"backup_write", backup_write_command},
    {"privacy", privacy},
    {"share_start", share_start_command},
    {"share_stop", share_stop_command},
    {"bluetooth_send", bluetooth_send_command},
    {"font_subset", font_subset_command},
};

// Lets only the first answer through, so a late exception cannot answer twice.
Reply once(Reply reply) {
  auto done = std::make_shared<bool>(false);
  return [done, reply = std::move(reply)](Result<CommandOutput> r) {
    // Any later answer, such as one from an exception after a reply was already sent, is dropped.
    if (*done) return;
    *done = true;
    reply(std::move(r));
  };
}

}  // namespace

CommandTable::CommandTable(CommandServices services) : m_services(std::move(services)) {}

const std::vector<std::string>& CommandTable::names() {
  // Built on first use from kCommands and then reused.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> n;
    for (const Row& r : kCommands) n.emplace_back(r.name);
    return n;
  }();
  return kNames;
}

void CommandTable::dispatch(const std::string& name, const nlohmann::json& args, Reply reply) {
  reply = once(std::move(reply));
  const Row* row = nullptr;
  for (const Row& r : kCommands) {
    // A linear scan over the ten rows.
    if (name == r.name) row = &r;
  }
  if (!row) return reply(fail("unknown command `" + name + "`"));
  static const json kNoArgs = json::object();
  // Null arguments are read as an empty object, so a command with no arguments accepts either.
  const json& named = args.is_null() ? kNoArgs : args;
  if (!named.is_object()) {
    return reply(fail("invalid args for command `" + name +
                      "`: expected an object of named arguments, found " + json_kind(named)));
  }
  try {
    // Because the Call is built inside the try, an exception thrown while a handler runs
    // synchronously answers with the command's name; if the handler had already answered, once
    // drops that second answer.
    Call call{name, Args(name, named, m_services.uploads), m_services, reply};
    row->run(call);
  } catch (const std::exception& e) {
    reply(fail(std::string("command `") + name + "` failed: " + e.what()));
  }
}

void run_on_main(std::function<void()> done) {
  // The callback is kept on the heap for the idle source; it runs once, because it returns
  // G_SOURCE_REMOVE, and the destroy notify then deletes it.
  auto* then = new std::function<void()>(std::move(done));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      then, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void run_on_thread_then_main(std::function<void()> work, std::function<void()> done) {
  // Each call starts a detached thread that nothing joins: work runs on it, and then done is
  // queued on the main loop.
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    work();
    run_on_main(std::move(done));
  }).detach();
}

}  // namespace plumo
