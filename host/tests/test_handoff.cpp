/*
 * Tests bluetooth_send, which writes given bytes under the final component of a name into a
 * private folder under TMPDIR, starts a program from HandoffOptions::senders with the file's path
 * as its only argument, and can ask a file manager on the session bus to show the file. It also
 * tests remove_handoff_files, which deletes those folders. The environment is redirected during
 * static initialisation so GLib sees scratch values. Fake sender scripts record the arguments they
 * get, a private dbus-daemon with a registered FileManager1 object captures reveal calls, and a
 * socket that never answers checks that revealing does not block.
 */
#include "core/handoff.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

using namespace plumo;

namespace {

// A scratch HOME, TMPDIR and an unreachable session bus, set before GLib
// caches any of them; removed when the tests end.
const test_support::ScratchHome scratch("handoff-test");
// Runs during static initialisation, before any test, and after scratch because scratch is defined
// earlier in this file.
const bool isolated = [] {
  const std::string& path = scratch.path;
  mkdir((path + "/tmp").c_str(), 0700);
  setenv("TMPDIR", (path + "/tmp").c_str(), 1);
  setenv("XDG_DATA_DIRS", (path + "/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  // The bus address points at a socket that is never created, so any reveal fails unless a test
  // swaps the address.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path + "/no-bus").c_str(), 1);
  unsetenv("DISPLAY");
  return true;
}();

using test_support::bytes;
using test_support::read_text;

bool exists(const std::string& path) {
  // lstat, so a link counts as existing even when its target is gone.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A stand-in for bluetooth-sendto that records its arguments beside itself.
class FakeSender {
 public:
  FakeSender() {
    m_dir = test_support::make_temp_dir("sender");
    m_program = m_dir + "/bluetooth-sendto";
    // printf repeats '%s\n' for every operand, so one argument gives "1\n<path>\n". Writing to
    // .args.part and renaming makes .args appear whole, so a reader never sees a half-written
    // file.
    std::ofstream(m_program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.part\"\n"
                                "mv \"$0.args.part\" \"$0.args\"\n";
    chmod(m_program.c_str(), 0755);
  }
  ~FakeSender() { test_support::remove_tree(m_dir); }
  const std::string& program() const { return m_program; }
  const std::string& dir() const { return m_dir; }
  // The recorded "count\nargs…" once the program has run, or "" after 5 s.
  std::string wait_for_arguments() const {
    // 500 tries of 10 ms each give the 5 s limit.
    for (int i = 0; i < 500; ++i) {
      if (exists(m_program + ".args")) return read_text(m_program + ".args");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

 private:
  std::string m_dir;
  std::string m_program;
};

// A sender that ends at once, for tests that only look at the file.
HandoffOptions quiet() {
  HandoffOptions o;
  // "true" exits at once; reveal is off so no bus is touched.
  o.senders = {"true"};
  o.reveal = false;
  return o;
}

}  // namespace

TEST(Handoff, WritesThePrivateFileAndStartsTheSenderWithIt) {
  FakeSender sender;
  HandoffOptions o = quiet();
  o.senders = {sender.program()};
  auto r = bluetooth_send("Meeting notes.md", bytes("# Notes"), o);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string path = r.value();
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "Meeting notes.md");
  // rfind(prefix, 0) == 0 is a starts-with test: the folder must sit directly in the scratch tmp
  // and begin with "plumo-".
  EXPECT_EQ(folder.rfind(scratch.path + "/tmp/plumo-", 0), 0u) << folder;
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  // The folder is private to the user (0700) and the file is a regular file readable only by its
  // owner (0600).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(path), "# Notes");
  // One argument, the path, passed as is: no shell ever sees it.
  EXPECT_EQ(sender.wait_for_arguments(), "1\n" + path + "\n");
}

TEST(Handoff, SecondSendWithTheSameNameReplacesTheFirst) {
  // Both sends land at one path, and the shorter second content replaces the first entirely, so
  // the file is truncated rather than overwritten in place.
  auto first = bluetooth_send("same.txt", bytes("first, longer"), quiet());
  auto second = bluetooth_send("same.txt", bytes("second"), quiet());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(read_text(second.value()), "second");
}

TEST(Handoff, KeepsOnlyTheFinalComponentOfTheName) {
  struct Row {
    std::string given;
    const char* kept;  // nullptr: "bad name"
  };
  // Both slash and backslash act as separators and a drive prefix such as "C:" is dropped, while
  // shell characters are kept as written. Empty names, dot names, a trailing separator, a bare
  // drive and an embedded NUL (kept here by giving the length, 7) all fail with "bad name".
  const Row rows[] = {
      {"Meeting notes.md", "Meeting notes.md"},
      {"dir/sub/a.md", "a.md"},
      {"C:\\Users\\me\\b.docx", "b.docx"},
      {"C:c.pdf", "c.pdf"},
      {"..\\..\\d.txt", "d.txt"},
      {"$(touch x);`y`.txt", "$(touch x);`y`.txt"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
      {"x/", nullptr},
      {"C:", nullptr},
      {std::string("a\0b.txt", 7), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    auto r = bluetooth_send(row.given, bytes("x"), quiet());
    if (row.kept) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().substr(r.value().rfind('/') + 1), row.kept);
      EXPECT_EQ(read_text(r.value()), "x");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "bad name");
    }
  }
}

TEST(Handoff, NeverWritesThroughALinkPlantedUnderTheName) {
  FakeSender sender;
  const std::string victim = sender.dir() + "/victim";
  std::ofstream(victim) << "untouched";
  // A link named evil.txt already sits where the file will go; the send must replace it with a
  // regular file instead of writing through it to victim.
  ASSERT_EQ(symlink(victim.c_str(), (sender.dir() + "/evil.txt").c_str()), 0);
  HandoffOptions o = quiet();
  o.folder = sender.dir();
  auto r = bluetooth_send("evil.txt", bytes("payload"), o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(victim), "untouched");
  struct stat st {};
  ASSERT_EQ(lstat(r.value().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_text(r.value()), "payload");
}

TEST(Handoff, MissingSenderRejectsWithTheSystemTextAndKeepsTheFile) {
  HandoffOptions o;
  o.senders = {"plumo-no-such-sender", scratch.path + "/no-such-program"};
  // Both senders are missing, so the error is the spawn failure's system text even though the file
  // was already written.
  o.reveal = true;  // the bus is unreachable here: revealing fails quietly
  auto r = bluetooth_send("kept.md", bytes("kept"), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  const std::string folder = scratch.path + "/tmp";
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  bool found = false;
  // The hand-off folder's name is not known here, so every entry under tmp is searched for
  // kept.md.
  while (const gchar* n = g_dir_read_name(dir)) {
    found = found || read_text(folder + "/" + n + "/kept.md") == "kept";
  }
  g_dir_close(dir);
  EXPECT_TRUE(found);
}

TEST(Handoff, FailedWriteStartsNothing) {
  FakeSender sender;
  HandoffOptions o = quiet();
  o.senders = {sender.program()};
  o.folder = sender.dir();
  // A folder already holds the name, so opening it for writing fails with EISDIR; a missing target
  // folder then gives ENOENT.
  mkdir((sender.dir() + "/taken").c_str(), 0700);
  auto r = bluetooth_send("taken", bytes("x"), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  o.folder = sender.dir() + "/missing";
  r = bluetooth_send("a.md", bytes("x"), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  // Waits 200 ms so a wrongly started sender would have had time to leave its .args file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(exists(sender.program() + ".args"));
}

namespace {

// A private session bus with a stand-in file manager on it.
class FileManagerOnPrivateBus {
 public:
  FileManagerOnPrivateBus() {
    // --print-address=1 makes the daemon print its address as a line on stdout, which is read byte
    // by byte up to the newline.
    const gchar* argv[] = {"dbus-daemon", "--session",         "--nofork",
                           "--nopidfile", "--print-address=1", nullptr};
    int out = -1;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD keeps the pid valid for the destructor's kill and waitpid. Any failure is
    // kept in m_problem, which the test asserts is empty.
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &m_daemon, nullptr, &out, nullptr, &error)) {
      m_problem = error->message;
      g_error_free(error);
      return;
    }
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') m_address += c;
    close(out);
    // MESSAGE_BUS_CONNECTION makes GLib say Hello to the daemon, so the connection can then own
    // names.
    m_bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_bus) {
      m_problem = error->message;
      g_error_free(error);
      return;
    }
    // Declares ShowItems taking a list of URIs and a startup id, so incoming calls are checked
    // against that signature.
    static const char xml[] =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' "
        "direction='in'/></method></interface></node>";
    m_info = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Only method calls are handled; properties are neither read nor set.
    static const GDBusInterfaceVTable vtable = {
        &FileManagerOnPrivateBus::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(m_bus, "/org/freedesktop/FileManager1", m_info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // Claiming the FileManager1 name routes calls addressed to it to this connection; the reply is
    // dropped unread.
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  // Closes the connection before stopping the daemon, then reaps the daemon.
  ~FileManagerOnPrivateBus() {
    if (m_bus) {
      g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
      g_object_unref(m_bus);
    }
    if (m_info) g_dbus_node_info_unref(m_info);
    if (m_daemon > 0) {
      kill(m_daemon, SIGTERM);
      waitpid(m_daemon, nullptr, 0);
      g_spawn_close_pid(m_daemon);
    }
  }
  const std::string& address() const { return m_address; }
  const std::string& problem() const { return m_problem; }
  // The printed parameters of the first ShowItems call, or "" after 5 s.
  std::string wait_for_call() {
    for (int i = 0; i < 500 && m_call.empty(); ++i) {
      // Calls to the registered object are dispatched on the default main context, so it is
      // drained before each 10 ms sleep; 500 rounds give the 5 s limit.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (m_call.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_call;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    gchar* text = g_variant_print(parameters, FALSE);
    static_cast<FileManagerOnPrivateBus*>(self)->m_call = std::string(method) + text;
    g_free(text);
    // An empty reply ends the call without an error.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GPid m_daemon = 0;
  std::string m_address;
  std::string m_problem;
  GDBusConnection* m_bus = nullptr;
  GDBusNodeInfo* m_info = nullptr;
  std::string m_call;
};

}  // namespace

TEST(Handoff, RevealsTheFileInTheFileManager) {
  FileManagerOnPrivateBus manager;
  ASSERT_EQ(manager.problem(), "");
  // The private bus is used only for this one send; the unreachable address is restored as soon as
  // the send returns, so other tests still see no bus.
  const std::string unreachable = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", manager.address().c_str(), 1);
  FakeSender sender;
  HandoffOptions o;
  o.senders = {sender.program()};
  auto r = bluetooth_send("Meeting notes.md", bytes("x"), o);
  setenv("DBUS_SESSION_BUS_ADDRESS", unreachable.c_str(), 1);
  ASSERT_TRUE(r.ok()) << r.error();
  gchar* uri = g_filename_to_uri(r.value().c_str(), nullptr, nullptr);
  EXPECT_EQ(manager.wait_for_call(), std::string("ShowItems(['") + uri + "'], '')");
  // The space in the file name must be escaped in the URI as %20.
  EXPECT_NE(std::string(uri).find("Meeting%20notes.md"), std::string::npos);
  g_free(uri);
  EXPECT_EQ(sender.wait_for_arguments(), "1\n" + r.value() + "\n");
}

TEST(Handoff, RevealNeverWaitsForTheBus) {
  // A bus that takes the connection and then never says a word.
  const std::string socket_path = scratch.path + "/silent-bus";
  // The socket listens but never accepts, so a connecting client is queued and then hears nothing.
  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  const std::string unreachable = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
  // Run where a hang cannot hold the test: the thread is left behind if it never returns.
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> done = answered->get_future();
  std::thread([answered] {
    HandoffOptions o;
    o.senders = {"true"};
    answered->set_value(bluetooth_send("shown.md", bytes("x"), o).ok());
  }).detach();
  // A send that returns within 10 s proves revealing did not wait on the silent bus.
  const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  setenv("DBUS_SESSION_BUS_ADDRESS", unreachable.c_str(), 1);
  EXPECT_TRUE(in_time);
  if (in_time) {
    EXPECT_TRUE(done.get());
  }
  close(silent);
}

TEST(Handoff, RemovesEveryHandoffFolderOfThisUserAndNothingElse) {
  const std::string tmp = scratch.path + "/tmp";
  auto sent = bluetooth_send("note.pdf", bytes("%PDF"), quiet());
  ASSERT_TRUE(sent.ok()) << sent.error();
  const std::string mine = sent.value().substr(0, sent.value().rfind('/'));
  // Left by an earlier run; a look-alike name; a link under a hand-off name; another folder.
  const std::string earlier = tmp + "/plumo-handoff-Ab12Cd";
  const std::string longer = tmp + "/plumo-handoff-Ab12Cd-keep";
  const std::string target = tmp + "/elsewhere";
  const std::string link = tmp + "/plumo-handoff-link00";
  for (const std::string& d : {earlier, longer, target}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
  std::ofstream(earlier + "/old.md") << "old";
  std::ofstream(target + "/kept.txt") << "kept";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  remove_handoff_files();

  EXPECT_FALSE(exists(mine));
  EXPECT_FALSE(exists(earlier));
  EXPECT_TRUE(exists(longer));
  EXPECT_TRUE(exists(link));
  EXPECT_EQ(read_text(target + "/kept.txt"), "kept");
  // The next hand-off makes its folder again.
  auto again = bluetooth_send("note.pdf", bytes("%PDF"), quiet());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(read_text(again.value()), "%PDF");
  // Removes what remove_handoff_files rightly left behind, so later tests start from a clean tmp.
  unlink(link.c_str());
  for (const std::string& p : {longer, target}) test_support::remove_tree(p);
}
