#include "core/commands.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>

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
  void SetUp() override {
    dir = plumo::test_support::make_temp_dir("commands");
    services.pending = &pending;
    services.uploads = &uploads;
    services.choose_save_path = [this](const std::string& name, auto done) {
      dialogs.push_back(name);
      done(save_answer);
    };
    services.set_capture_shield = [this](bool on) { shield.push_back(on); };
    services.run_in_background = plumo::run_on_thread_then_main;
  }
  void TearDown() override { plumo::test_support::remove_tree(dir); }

  Result<CommandOutput> call(const std::string& name, const json& args) {
    plumo::CommandTable table(services);
    std::optional<Result<CommandOutput>> answer;
    int answers = 0;
    table.dispatch(name, args, [&](Result<CommandOutput> r) {
      ++answers;
      answer = std::move(r);
    });
    GMainContext* ctx = g_main_context_default();
    for (int i = 0; !answer && i < 5000; ++i) g_main_context_iteration(ctx, FALSE), g_usleep(1000);
    EXPECT_EQ(answers, 1) << name;
    return answer ? std::move(*answer) : Result<CommandOutput>(plumo::fail("no answer"));
  }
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
  Result<std::optional<std::string>> save_answer{std::optional<std::string>()};
};

TEST_F(Commands, UnknownNamesAreRejected) {
  EXPECT_EQ(error_of("open_file", json::object()), "unknown command `open_file`");
  EXPECT_EQ(error_of("Read_File", json::object()), "unknown command `Read_File`");
}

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

TEST_F(Commands, ReadFileAllowsBookAndBackupExtensionsOnly) {
  file("Book.PDF", "%PDF-1.4");
  file("empty.pdf", "");
  file("notes.txt", "text");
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
    EXPECT_EQ(std::string(r.value().bytes->begin(), r.value().bytes->end()), row.content);
  }
}

TEST_F(Commands, TakeOpenFileGivesThePathOnceThenNull) {
  pending.put(std::string("/books/a.pdf"));
  EXPECT_EQ(call("take_open_file", json::object()).value().json, "/books/a.pdf");
  EXPECT_EQ(call("take_open_file", json::object()).value().json, nullptr);
  EXPECT_EQ(call("take_open_file", nullptr).value().json, nullptr);
}

TEST_F(Commands, SaveFileWritesWhereTheUserChoseOrNothingWhenCancelled) {
  std::string target = file("export.docx", "old content that is longer");
  save_answer = std::optional<std::string>(target);
  auto saved = call("save_file", {{"name", "Note.docx"}, {"data", {80, 75, 3, 4}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().json, true);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Note.docx"});
  EXPECT_EQ(plumo::read_whole_file(target).value(), (Bytes{80, 75, 3, 4}));

  save_answer = std::optional<std::string>();
  auto cancelled = call("save_file", {{"name", "Other.docx"}, {"data", {1}}});
  EXPECT_EQ(cancelled.value().json, false);
  EXPECT_EQ(plumo::read_whole_file(target).value(), (Bytes{80, 75, 3, 4}));

  save_answer = std::optional<std::string>(dir + "/no/such/folder/x.docx");
  EXPECT_EQ(error_of("save_file", {{"name", "x.docx"}, {"data", {1}}}),
            "No such file or directory (os error 2)");

  save_answer = plumo::fail("The chosen location is not a local file");
  EXPECT_EQ(error_of("save_file", {{"name", "x.docx"}, {"data", {1}}}),
            "The chosen location is not a local file");
}

TEST_F(Commands, ByteListsMayComeAsUploadsTakenOnce) {
  std::string target = dir + "/big.bin";
  save_answer = std::optional<std::string>(target);
  auto bytes = std::make_shared<const Bytes>(1 << 20, 0xab);
  std::string id = uploads.put(bytes);
  auto saved = call("save_file", {{"name", "big.bin"}, {"data", {{"$bytes", id}}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(plumo::read_whole_file(target).value(), *bytes);
  EXPECT_EQ(error_of("save_file", {{"name", "big.bin"}, {"data", {{"$bytes", id}}}}),
            "invalid args `data` for command `save_file`: unknown or expired byte upload");
}

TEST_F(Commands, PrivacyAnswersNullAndPassesTheFlag) {
  EXPECT_EQ(call("privacy", {{"on", true}}).value().json, nullptr);
  EXPECT_EQ(call("privacy", {{"on", false}}).value().json, nullptr);
  EXPECT_EQ(shield, (std::vector<bool>{true, false}));
}

TEST(ByteStore, HandsEachUploadOutOnceAndForgetsStaleOnes) {
  plumo::ByteStore store(std::chrono::seconds(0));
  std::string a = store.put(std::make_shared<const Bytes>(Bytes{1}));
  EXPECT_EQ(a.size(), 32u);
  ASSERT_TRUE(store.take(a));
  EXPECT_FALSE(store.take(a));
  store.put(std::make_shared<const Bytes>(Bytes{2}));
  g_usleep(1100 * 1000);
  store.put(std::make_shared<const Bytes>(Bytes{3}));
  EXPECT_EQ(store.count(), 1u);
}

}  // namespace
