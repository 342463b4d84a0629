/*
 * Tests the command table that the page calls through the bridge. Each call is dispatched by name
 * with JSON arguments and answers through a callback exactly once. The fixture supplies
 * CommandServices with a scripted save dialog, a recorder for the capture shield, and real
 * background threads that reply through the default GLib main context, which call() pumps until an
 * answer arrives. The tests cover argument errors, read_file's extension, file-kind and size
 * checks, the descriptor budget and share-call ordering. They also cover save_file's replacement
 * that keeps the old file when a write fails, byte uploads, and the spell and font commands.
 */
#include "core/commands.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "support.h"

namespace {

using nlohmann::json;
using plumo::Bytes;
using plumo::CommandOutput;
using plumo::Result;

// Runs commands against a temporary folder. The save dialog is the one thing
// a test cannot operate, so its answer is scripted; background work runs on a
// real thread and replies through a real GLib main loop.
class Commands : public ::testing::Test {
 protected:
  // The services point at the fixture's own members and the lambdas capture this, so they hold
  // only while the fixture lives.
  void SetUp() override {
    dir = plumo::test_support::make_temp_dir("commands");
    services.pending = &pending;
    services.uploads = &uploads;
    services.choose_save_path = [this](const std::string& name, auto done) {
      dialogs.push_back(name);
      // Answers with whatever save_answer holds at the moment of the call, so tests change it
      // between calls.
      done(save_answer);
    };
    services.set_capture_shield = [this](bool on) { shield.push_back(on); };
    services.run_in_background = plumo::run_on_thread_then_main;
  }
  void TearDown() override { plumo::test_support::remove_tree(dir); }

  // A fresh table for each call. If no answer arrives, a failure is returned so that the test goes
  // on to report the count.
  Result<CommandOutput> call(const std::string& name, const json& args) {
    plumo::CommandTable table(services);
    std::optional<Result<CommandOutput>> answer;
    int answers = 0;
    table.dispatch(name, args, [&](Result<CommandOutput> r) {
      ++answers;
      answer = std::move(r);
    });
    GMainContext* ctx = g_main_context_default();
    // Pumps the main context for up to about five seconds, 5000 turns of 1 ms, because background
    // commands answer only through it.
    for (int i = 0; !answer && i < 5000; ++i) g_main_context_iteration(ctx, FALSE), g_usleep(1000);
    // Exactly one answer is required. None, or two, fails the test.
    EXPECT_EQ(answers, 1) << name;
    return answer ? std::move(*answer) : Result<CommandOutput>(plumo::fail("no answer"));
  }
  // A success becomes a marker text, so comparing it with an expected error fails readably.
  std::string error_of(const std::string& name, const json& args) {
    auto r = call(name, args);
    return r.ok() ? "(resolved)" : r.error();
  }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir;
  plumo::PendingOpenFile pending;
  plumo::ByteStore uploads;
  plumo::CommandServices services;
  std::vector<std::string> dialogs;
  std::vector<bool> shield;
  // The default is a cancelled dialog.
  Result<std::optional<std::string>> save_answer{std::optional<std::string>()};
};

// Names match exactly and case-sensitively.
TEST_F(Commands, UnknownNamesAreRejected) {
  EXPECT_EQ(error_of("open_file", json::object()), "unknown command `open_file`");
  EXPECT_EQ(error_of("Read_File", json::object()), "unknown command `Read_File`");
}

// Each error names the bad key and the command. Bytes must be integers from 0 to 255 and are
// reported with their index. data may be a byte list or an upload reference. share_start's files
// must be [name, bytes] pairs.
TEST_F(Commands, MalformedArgumentsNameTheArgumentAndTheCommand) {
  const struct {
    const char* name;
    const char* command;
    json args;
    const char* error;
  } rows[] = {
      {"missing name",
       "save_file",
       {{"data", json::array()}},
       "invalid args `name` for command `save_file`: missing required key name"},
      {"name is a number",
       "save_file",
       {{"name", 3}, {"data", json::array()}},
       "invalid args `name` for command `save_file`: expected a string, found a number"},
      {"byte above 255",
       "save_file",
       {{"name", "a"}, {"data", {1, 256}}},
       "invalid args `data` for command `save_file`: invalid byte 256 at index 1, expected 0-255"},
      {"negative byte",
       "backup_write",
       {{"name", "a.plmo"}, {"data", {-1}}},
       "invalid args `data` for command `backup_write`: invalid byte -1 at index 0, expected "
       "0-255"},
      {"fractional byte",
       "bluetooth_send",
       {{"name", "a"}, {"data", {1.5}}},
       "invalid args `data` for command `bluetooth_send`: invalid byte 1.5 at index 0, expected "
       "0-255"},
      {"data as text",
       "save_file",
       {{"name", "a"}, {"data", "hi"}},
       "invalid args `data` for command `save_file`: expected a byte list, found a string"},
      {"unknown upload",
       "save_file",
       {{"name", "a"}, {"data", {{"$bytes", "feed"}}}},
       "invalid args `data` for command `save_file`: unknown or expired byte upload"},
      {"flag as text",
       "privacy",
       {{"on", "yes"}},
       "invalid args `on` for command `privacy`: expected a boolean, found a string"},
      {"path missing", "read_file", json::object(),
       "invalid args `path` for command `read_file`: missing required key path"},
      {"file pair of three",
       "share_start",
       {{"files", {{"a.md", {104, 105}, 1}}}},
       "invalid args `files` for command `share_start`: item 0: expected a [name, bytes] pair, "
       "found 3 items"},
      {"file name not text",
       "share_start",
       {{"files", {{1, {104}}}}},
       "invalid args `files` for command `share_start`: item 0: expected a name string, found a "
       "number"},
      {"files not a list",
       "share_start",
       {{"files", {{"a", 1}}}},
       "invalid args `files` for command `share_start`: expected an array of [name, bytes] pairs, "
       "found an object"},
      {"arguments not an object", "read_file", json::array({"x.pdf"}),
       "invalid args for command `read_file`: expected an object of named arguments, found an "
       "array"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(row.command, row.args), row.error);
  }
  // Nothing ran: no dialog opened, nothing shielded.
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(shield.empty());
}

// Extensions match case-insensitively on the final suffix, as Book.PDF, Kindle.AZW3 and
// archive.tar.epub show, and .pdf alone counts as no extension. The type check comes before the
// file is touched: the missing /noext is refused by type, while missing.epub and folder.epub get
// system errors.
TEST_F(Commands, ReadFileAllowsBookAndBackupExtensionsOnly) {
  file("Book.PDF", "%PDF-1.4");
  file("empty.pdf", "");
  file("notes.txt", "text");
  file("Kindle.AZW3", "BOOKMOBI");
  file(".pdf", "x");
  file("archive.tar.epub", "PK");
  g_mkdir((dir + "/folder.epub").c_str(), 0700);
  const struct {
    const char* path;
    const char* content;  // nullptr: rejected with `error`
    const char* error;
  } rows[] = {
      {"/Book.PDF", "%PDF-1.4", nullptr},
      {"/empty.pdf", "", nullptr},
      {"/archive.tar.epub", "PK", nullptr},
      {"/Kindle.AZW3", "BOOKMOBI", nullptr},
      {"/notes.txt", nullptr, "File type not allowed"},
      {"/.pdf", nullptr, "File type not allowed"},
      {"/noext", nullptr, "File type not allowed"},
      {"/x.pdf/inside", nullptr, "File type not allowed"},
      {"/missing.epub", nullptr, "No such file or directory (os error 2)"},
      {"/folder.epub", nullptr, "Is a directory (os error 21)"},
      {"/x.\xff\xfe", nullptr, "File type not allowed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto r = call("read_file", {{"path", dir + row.path}});
    if (!row.content) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r.value().bytes);
    EXPECT_EQ(plumo::test_support::text_of(*r.value().bytes), row.content);
  }
}

// The rows expect links to be followed. A chain ending at book.pdf is read, while links to files
// with other names are refused by type. Links to a FIFO, a device or a /proc file are refused as
// not regular. A NUL anywhere in the path, and a size over kMaxReadBytes, are refused too.
TEST_F(Commands, ReadFileOpensOnlyRegularFilesByTheNameChecked) {
  file("book.pdf", "%PDF-1.4");
  const std::string big = file("huge.pdf", "");
  ASSERT_EQ(truncate(big.c_str(), plumo::kMaxReadBytes + 1), 0);  // sparse: costs no disk
  ASSERT_EQ(mkfifo((dir + "/pipe.pdf").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.epub").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/environ", (dir + "/environ.pdf").c_str()), 0);
  ASSERT_EQ(symlink("book.pdf", (dir + "/linked.pdf").c_str()), 0);
  ASSERT_EQ(symlink("linked.pdf", (dir + "/chain.epub").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (dir + "/passwd.epub").c_str()), 0);
  file("notes.txt", "not a book");
  ASSERT_EQ(symlink("notes.txt", (dir + "/notes.mobi").c_str()), 0);
  const struct {
    std::string path;
    const char* error;  // nullptr: read
  } rows[] = {
      {dir + "/linked.pdf", nullptr},  // books often live behind links
      {dir + "/chain.epub", nullptr},  // judged by the book at the end of the chain
      {dir + "/passwd.epub", "File type not allowed"},
      {dir + "/notes.mobi", "File type not allowed"},
      {dir + std::string("/book.pdf\0.pdf", 14),
       "invalid args `path` for command `read_file`: a path cannot contain a NUL character"},
      {"/etc/hostname" + std::string(1, '\0') + ".pdf",
       "invalid args `path` for command `read_file`: a path cannot contain a NUL character"},
      {dir + "/pipe.pdf", "Not a regular file"},
      {dir + "/zero.epub", "Not a regular file"},
      {dir + "/environ.pdf", "Not a regular file"},
      {big, "File too large (the limit is 1024 MiB)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto r = call("read_file", {{"path", row.path}});
    if (row.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(plumo::test_support::text_of(*r.value().bytes), "%PDF-1.4");
    }
  }
}

// slots_for_limit maps the open-file limit to read slots between 1 and 64: 1024 gives 64, 500
// gives 38, 390 gives 2, and 256 or 0 gives 1. The largest possible limit still caps at 64.
TEST(DescriptorBudget, SlotsFollowTheOpenFileLimit) {
  const struct {
    unsigned long long limit;
    std::size_t slots;
  } rows[] = {{1024, 64}, {500, 38}, {390, 2}, {256, 1}, {0, 1}, {~0ULL, 64}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit);
    EXPECT_EQ(plumo::DescriptorBudget::slots_for_limit(row.limit), row.slots);
  }
}

TEST_F(Commands, ReadsPastTheBudgetAreRefusedUntilAResultIsLetGo) {
  file("a.pdf", "%PDF");
  // Two slots, and each successful read holds one for as long as its result exists.
  services.descriptors = std::make_shared<plumo::DescriptorBudget>(2);
  auto first = call("read_file", {{"path", dir + "/a.pdf"}});
  auto second = call("read_file", {{"path", dir + "/a.pdf"}});
  ASSERT_TRUE(first.ok() && second.ok());
  // Both results are held, as when the page never fetches them.
  EXPECT_EQ(error_of("read_file", {{"path", dir + "/a.pdf"}}), "Too many files open at once");
  EXPECT_EQ(services.descriptors->in_use(), 2u);
  // Overwriting the result drops the bytes it held, which gives back its slot.
  first = plumo::fail("fetched");
  auto third = call("read_file", {{"path", dir + "/a.pdf"}});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(plumo::test_support::text_of(*third.value().bytes), "%PDF");
  // A refused or failed read gives its slot back at once.
  third = plumo::fail("fetched");
  EXPECT_EQ(error_of("read_file", {{"path", dir + "/missing.pdf"}}),
            "No such file or directory (os error 2)");
  // Only second still holds a slot: third was overwritten and the failed read gave its slot back.
  EXPECT_EQ(services.descriptors->in_use(), 1u);
}

// As under the usual desktop limit: 1 100 reads whose results are never fetched
// all get an answer, and none is the system's "too many open files".
TEST_F(Commands, ManyReadsUnderADesktopOpenFileLimitAllGetAClearAnswer) {
  // Under a limit of 1024 the budget has 64 slots, so of 1100 held reads exactly 64 succeed and
  // the rest get the budget's own text.
  const std::string book = file("book.pdf", std::string(4096, 'b'));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit desktop = old;
  // Only the soft limit is lowered, so the old value can be restored.
  desktop.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
  // Built after the limit is lowered, so its slot count matches the 1024 row of the table above.
  services.descriptors = std::make_shared<plumo::DescriptorBudget>();
  plumo::CommandTable table(services);
  std::vector<Result<CommandOutput>> answers;
  for (int i = 0; i < 1100; ++i) {
    table.dispatch("read_file", {{"path", book}},
                   [&](Result<CommandOutput> r) { answers.push_back(std::move(r)); });
  }
  // Up to about 30 seconds of pumping, 30000 turns of 1 ms, for all 1100 answers.
  for (int i = 0; answers.size() < 1100 && i < 30000; ++i)
    g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  // Restored before the asserts, because a failing ASSERT returns early.
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_EQ(answers.size(), 1100u);
  std::map<std::string, int> kinds;
  for (const auto& a : answers) {
    // Successes are keyed by their first byte, b, and failures by their text.
    ++kinds[a.ok() ? plumo::test_support::text_of(*a.value().bytes).substr(0, 1) : a.error()];
  }
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds["b"], 64);
  EXPECT_EQ(kinds["Too many files open at once"], 1100 - 64);
}

// share_start ends the previous share first, which waits for its thread: none of
// that may hold the window's loop, and a stop must never overtake a start.
TEST_F(Commands, ShareCommandsLeaveTheLoopAtOnceAndAnswerInCallOrder) {
  // Twenty starts and then a stop are dispatched without pumping the loop. Answers must come back
  // in dispatch order.
  plumo::CommandTable table(services);
  std::vector<std::pair<int, Result<CommandOutput>>> answers;
  const json one_file = {{"files", json::array({json::array({"n.md", {104, 105}})})}};
  for (int i = 0; i < 20; ++i) {
    table.dispatch("share_start", one_file,
                   [&, i](Result<CommandOutput> r) { answers.emplace_back(i, std::move(r)); });
  }
  table.dispatch("share_stop", json::object(),
                 [&](Result<CommandOutput> r) { answers.emplace_back(20, std::move(r)); });
  // All 21 calls returned without doing their work here: every answer comes later.
  EXPECT_TRUE(answers.empty());
  for (int i = 0; answers.size() < 21 && i < 30000; ++i)
    g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  ASSERT_EQ(answers.size(), 21u);
  std::set<std::string> addresses;
  for (int i = 0; i < 21; ++i) {
    ASSERT_EQ(answers[i].first, i);
    ASSERT_TRUE(answers[i].second.ok()) << answers[i].second.error();
    // Twenty distinct addresses: each start answered with its own.
    if (i < 20) addresses.insert(answers[i].second.value().json.get<std::string>());
  }
  EXPECT_EQ(addresses.size(), 20u);
  EXPECT_EQ(answers[20].second.value().json, nullptr);
  // The stop came after the last start and ended it.
  const std::string last = answers[19].second.value().json.get<std::string>();
  // The port is the text after the last colon of the address.
  const int port = std::stoi(last.substr(last.rfind(':') + 1));
  // -1 means the loopback connection failed, so the last share no longer listens.
  EXPECT_EQ(plumo::test_support::connect_loopback(port, 2), -1);
}

TEST(ReadRegularFile, StopsAtTheCeiling) {
  const std::string dir = plumo::test_support::make_temp_dir("ceiling");
  std::ofstream(dir + "/a.pdf") << "0123456789";
  EXPECT_EQ(plumo::test_support::contents_of(dir + "/a.pdf", 10).size(), 10u);
  // A ceiling of 9 refuses the 10-byte file.
  auto over = plumo::read_regular_file(dir + "/a.pdf", 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().rfind("File too large", 0), 0u);
  plumo::test_support::remove_tree(dir);
}

// The first take empties pending. Null arguments are accepted like an empty object.
TEST_F(Commands, TakeOpenFileGivesThePathOnceThenNull) {
  pending.put(std::string("/books/a.pdf"));
  EXPECT_EQ(call("take_open_file", json::object()).value().json, "/books/a.pdf");
  EXPECT_EQ(call("take_open_file", json::object()).value().json, nullptr);
  EXPECT_EQ(call("take_open_file", nullptr).value().json, nullptr);
}

// Cancelling answers false and leaves the earlier file alone. A failure from the dialog itself
// passes through as the error.
TEST_F(Commands, SaveFileWritesWhereTheUserChoseOrNothingWhenCancelled) {
  std::string target = file("export.docx", "old content that is longer");
  save_answer = std::optional<std::string>(target);
  auto saved = call("save_file", {{"name", "Note.docx"}, {"data", {80, 75, 3, 4}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().json, true);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Note.docx"});
  // Replacement leaves none of the longer old content behind.
  EXPECT_EQ(plumo::test_support::contents_of(target), (Bytes{80, 75, 3, 4}));

  save_answer = std::optional<std::string>();
  auto cancelled = call("save_file", {{"name", "Other.docx"}, {"data", {1}}});
  EXPECT_EQ(cancelled.value().json, false);
  EXPECT_EQ(plumo::test_support::contents_of(target), (Bytes{80, 75, 3, 4}));

  // A target in a missing folder fails with the system's ENOENT text.
  save_answer = std::optional<std::string>(dir + "/no/such/folder/x.docx");
  EXPECT_EQ(error_of("save_file", {{"name", "x.docx"}, {"data", {1}}}),
            "No such file or directory (os error 2)");

  save_answer = plumo::fail("The chosen location is not a local file");
  EXPECT_EQ(error_of("save_file", {{"name", "x.docx"}, {"data", {1}}}),
            "The chosen location is not a local file");
}

TEST_F(Commands, FailedSaveKeepsTheOldFileWhole) {
  const std::string target = file("export.docx", "the previous export");
  chmod(target.c_str(), 0640);
  save_answer = std::optional<std::string>(target);
  // A disk that fills up, made real: the kernel refuses writes past 4 KiB.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error =
      error_of("save_file", {{"name", "export.docx"}, {"data", json(Bytes(100000, 7))}});
  // Restored before the checks, so the later save has room to write.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error, "File too large (os error 27)");
  EXPECT_EQ(plumo::test_support::read_text(target), "the previous export");
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  int entries = 0;
  while (g_dir_read_name(d)) ++entries;
  g_dir_close(d);
  EXPECT_EQ(entries, 1);  // no temporary file left beside it

  // The same save with room to spare replaces it, keeping its permissions.
  ASSERT_TRUE(call("save_file", {{"name", "export.docx"}, {"data", {1, 2}}}).ok());
  EXPECT_EQ(plumo::test_support::contents_of(target), (Bytes{1, 2}));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The replaced file keeps its 0640 mode instead of taking the mode of a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The write follows the link to real.md, and link.md stays a link instead of becoming a regular
// file.
TEST_F(Commands, SaveThroughALinkReplacesTheFileItLeadsTo) {
  const std::string target = file("real.md", "old");
  ASSERT_EQ(symlink("real.md", (dir + "/link.md").c_str()), 0);
  save_answer = std::optional<std::string>(dir + "/link.md");
  ASSERT_TRUE(call("save_file", {{"name", "link.md"}, {"data", {104, 105}}}).ok());
  EXPECT_EQ(plumo::test_support::read_text(target), "hi");
  struct stat st {};
  ASSERT_EQ(lstat((dir + "/link.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A 1 MiB upload referenced by its id is consumed by the first save. The same id afterwards is
// unknown.
TEST_F(Commands, ByteListsMayComeAsUploadsTakenOnce) {
  std::string target = dir + "/big.bin";
  save_answer = std::optional<std::string>(target);
  auto bytes = std::make_shared<const Bytes>(1 << 20, 0xab);
  std::string id = uploads.put(bytes);
  auto saved = call("save_file", {{"name", "big.bin"}, {"data", {{"$bytes", id}}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(plumo::test_support::contents_of(target), *bytes);
  EXPECT_EQ(error_of("save_file", {{"name", "big.bin"}, {"data", {{"$bytes", id}}}}),
            "invalid args `data` for command `save_file`: unknown or expired byte upload");
}

// The flag reaches set_capture_shield in call order.
TEST_F(Commands, PrivacyAnswersNullAndPassesTheFlag) {
  EXPECT_EQ(call("privacy", {{"on", true}}).value().json, nullptr);
  EXPECT_EQ(call("privacy", {{"on", false}}).value().json, nullptr);
  EXPECT_EQ(shield, (std::vector<bool>{true, false}));
}

// Two-letter codes reach spell_languages as locales, fr as fr_FR and de as de_DE. Leaving out
// codes passes an empty optional. Either way the answer is the list the service returns.
TEST_F(Commands, SpellLanguagesSetsTheDictionariesOfTheCodesAndAnswersTheEngines) {
  std::vector<std::optional<std::vector<std::string>>> asked;
  services.spell_languages = [&](const std::optional<std::vector<std::string>>& set) {
    asked.push_back(set);
    return std::vector<std::string>{"fr_FR"};
  };
  EXPECT_EQ(call("spell_languages", {{"codes", {"fr", "de"}}}).value().json,
            json::array({"fr_FR"}));
  EXPECT_EQ(call("spell_languages", json::object()).value().json, json::array({"fr_FR"}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"fr_FR", "de_DE"}));
  EXPECT_FALSE(asked[1]);
}

// Only known two-letter codes pass, and more than six are refused even when repeated. Every row
// fails before spell_languages is called.
TEST_F(Commands, SpellLanguagesRefusesAnythingButTheSixCodes) {
  bool called = false;
  services.spell_languages = [&](const auto&) {
    called = true;
    return std::vector<std::string>{};
  };
  const struct {
    const char* name;
    json args;
    const char* error;
  } rows[] = {
      {"unknown code",
       {{"codes", {"en", "xx"}}},
       "invalid args `codes` for command `spell_languages`: unknown language `xx`"},
      {"a locale instead of a code",
       {{"codes", {"en_US"}}},
       "invalid args `codes` for command `spell_languages`: unknown language `en_US`"},
      {"not a list",
       {{"codes", "en"}},
       "invalid args `codes` for command `spell_languages`: expected an array of strings, found a "
       "string"},
      {"a number in the list",
       {{"codes", {1}}},
       "invalid args `codes` for command `spell_languages`: item 0: expected a string, found a "
       "number"},
      {"too many",
       {{"codes", json::array({"en", "en", "en", "en", "en", "en", "en"})}},
       "invalid args `codes` for command `spell_languages`: at most 6 items, found 7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of("spell_languages", row.args), row.error);
  }
  EXPECT_FALSE(called);
}

// The answer pairs each requested name with the family that draws it, or null when none does.
TEST_F(Commands, FontFamiliesAnswersTheFamiliesAndWhatDrawsEachName) {
  services.font_families = [](const std::vector<std::string>& names) {
    plumo::FontFamilies f;
    f.families = {"DejaVu Sans", "Liberation Sans"};
    for (const std::string& n : names)
      f.resolved.emplace_back(
          n, n == "Arial" ? std::optional<std::string>("Liberation Sans") : std::nullopt);
    return f;
  };
  json out = call("font_families", {{"names", {"Arial", "Segoe UI"}}}).value().json;
  EXPECT_EQ(out, (json{{"families", {"DejaVu Sans", "Liberation Sans"}},
                       {"resolved", {{"Arial", "Liberation Sans"}, {"Segoe UI", nullptr}}}}));
  EXPECT_EQ(error_of("font_families", json::object()),
            "invalid args `names` for command `font_families`: missing required key names");
  EXPECT_EQ(error_of("font_families", {{"names", json::array({1})}}),
            "invalid args `names` for command `font_families`: item 0: expected a string, found a "
            "number");
}

// With a zero lifetime, an upload under its 32-character id is taken once.
TEST(ByteStore, HandsEachUploadOutOnceAndForgetsStaleOnes) {
  plumo::ByteStore store(std::chrono::seconds(0));
  std::string a = store.put(std::make_shared<const Bytes>(Bytes{1}));
  EXPECT_EQ(a.size(), 32u);
  ASSERT_TRUE(store.take(a));
  EXPECT_FALSE(store.take(a));
  store.put(std::make_shared<const Bytes>(Bytes{2}));
  // The sleep of over a second lets Bytes{2} go stale, so the next put sweeps it and only Bytes{3}
  // is left.
  g_usleep(1100 * 1000);
  store.put(std::make_shared<const Bytes>(Bytes{3}));
  EXPECT_EQ(store.count(), 1u);
}

// drop_stale sweeps without needing a put, and clear empties the store outright.
TEST(ByteStore, DropsUnfetchedBytesWithoutWaitingForTheNextPut) {
  plumo::ByteStore store(std::chrono::seconds(0));
  store.put(std::make_shared<const Bytes>(Bytes{1}));
  g_usleep(20 * 1000);
  store.drop_stale();
  EXPECT_EQ(store.count(), 0u);
  store.put(std::make_shared<const Bytes>(Bytes{2}));
  store.clear();
  EXPECT_EQ(store.count(), 0u);
}

}  // namespace
