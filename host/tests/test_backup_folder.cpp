/*
 * Tests writing, listing and pruning backups in a "Plumo Backups" folder under a Documents folder.
 * Each fixture test gets a fresh temporary Documents folder and passes it in. One test instead
 * relies on the user-dirs lookup, which is why HOME and XDG_* are pinned to a scratch home during
 * static initialization, before GLib reads them. The tests cover name cleaning and rejection,
 * replacement through a temporary name that leaves nothing behind, owner-only permissions, and
 * keeping the seven greatest program-named backups while other files stay. They also cover the
 * system error texts given on failure.
 */
#include "core/backup_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support.h"

using namespace plumo;

namespace {

// HOME and XDG_* point at a scratch folder before GLib reads them (it caches
// them), with a user-dirs file that moves Documents elsewhere.
const test_support::ScratchHome scratch("backup-test");
const std::string& pinned_home = scratch.path;
// Runs during static initialization, after scratch because it is declared later in the same file.
// It writes a user-dirs file that moves Documents to $HOME/Dokumente, which
// FollowsTheUserDirsDocumentsFolder depends on. The bool only exists to force the lambda to run.
const bool documents_moved = [] {
  const std::string config = pinned_home + "/.config";
  mkdir(config.c_str(), 0700);
  std::ofstream(config + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  return true;
}();

using test_support::bytes;
using test_support::read_text;
using test_support::remove_tree;

// Gives every name in a folder, or an empty set if the folder cannot be opened. g_dir_read_name
// leaves out . and .., so the sets compare with exactly the files present.
std::set<std::string> entries_of(const std::string& folder) {
  std::set<std::string> names;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return names;
  while (const gchar* n = g_dir_read_name(dir)) names.insert(n);
  g_dir_close(dir);
  return names;
}

std::vector<std::string> names_of(const std::vector<BackupEntry>& list) {
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  return names;
}

// Builds a name in the program's automatic pattern for the given day. The day is zero-padded to
// two digits, so the names sort in day order and the greatest name is the newest.
std::string stamp(int day) {
  char name[64];
  snprintf(name, sizeof name, "Plumo-202501%02d-0930.plmo", day);
  return name;
}

class BackupFolder : public ::testing::Test {
 protected:
  // The backup folder is not created here, so tests that need it missing start that way.
  void SetUp() override {
    documents = test_support::make_temp_dir("documents");
    folder = documents + "/Plumo Backups";
  }
  void TearDown() override { remove_tree(documents); }

  // Places a file by hand, creating the backup folder first. The mkdir failure when the folder
  // already exists is ignored on purpose.
  void put(const std::string& name, const std::string& content = "old") {
    mkdir(folder.c_str(), 0777);
    std::ofstream(folder + "/" + name, std::ios::binary) << content;
  }

  std::string documents;
  std::string folder;
};

}  // namespace

TEST_F(BackupFolder, WritesIntoPlumoBackupsAndReturnsThePath) {
  auto r = backup_write("Plumo-20250101-0930.plmo", bytes("{\"v\":1}"), documents);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), folder + "/Plumo-20250101-0930.plmo");
  EXPECT_EQ(read_text(r.value()), "{\"v\":1}");
  // Nothing but the backup: the temporary name is gone.
  EXPECT_EQ(entries_of(folder), std::set<std::string>{"Plumo-20250101-0930.plmo"});
}

TEST_F(BackupFolder, ReplacesABackupOfTheSameName) {
  ASSERT_TRUE(backup_write("a.plmo", bytes("first, longer"), documents).ok());
  ASSERT_TRUE(backup_write("a.plmo", bytes("second"), documents).ok());
  // The shorter second write must leave no trailing bytes of the longer first one.
  EXPECT_EQ(read_text(folder + "/a.plmo"), "second");
}

TEST_F(BackupFolder, CleansTheNameOrRejectsIt) {
  struct Row {
    const char* given;
    const char* written;  // nullptr: "bad name"
  };
  // Slashes, spaces, backslashes and colons are dropped, so ../x.plmo becomes ..x.plmo. A name
  // must end in lower-case .plmo and must keep a non-empty stem after cleaning. Names whose
  // characters all drop away, leaving only .plmo, are refused, as are x/plmo and x.plmo.tmp.
  const Row rows[] = {
      {"../x.plmo", "..x.plmo"},
      {"\xc3\x84.plmo", nullptr},  // would be the hidden file ".plmo"
      {"\xff\xfe.plmo", nullptr},
      {"/.plmo", nullptr},
      {"a b/c\\d:e.plmo", "abcde.plmo"},
      {"Plumo_2025-01.01.plmo", "Plumo_2025-01.01.plmo"},
      {"x.PLMO", nullptr},
      {"backup", nullptr},
      {"plmo", nullptr},
      {"", nullptr},
      {"x.plmo.tmp", nullptr},
      {"x/plmo", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    auto r = backup_write(row.given, bytes("data"), documents);
    if (row.written) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), folder + "/" + row.written);
      EXPECT_EQ(read_text(r.value()), "data");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "bad name");
    }
  }
  // Rejected names write nothing; the folder itself stays.
  EXPECT_EQ(entries_of(folder),
            (std::set<std::string>{"..x.plmo", "abcde.plmo", "Plumo_2025-01.01.plmo"}));
}

TEST_F(BackupFolder, NamesThatLoseCharactersNeverReplaceADifferentBackup) {
  ASSERT_TRUE(backup_write("Notes \xc3\xa9t\xc3\xa9.plmo", bytes("summer"), documents).ok());
  EXPECT_EQ(read_text(folder + "/Notest.plmo"), "summer");
  // Both accented names clean to Notest.plmo. The second write is refused so that it cannot
  // overwrite a backup made from a different name, but writing Notest.plmo itself still replaces
  // it.
  auto r = backup_write("Notes \xc3\xa8t\xc3\xa8.plmo", bytes("winter"), documents);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "A different backup is already named Notest.plmo");
  EXPECT_EQ(read_text(folder + "/Notest.plmo"), "summer");
  // The very same name still replaces its own backup, as two in one minute do.
  ASSERT_TRUE(backup_write("Notest.plmo", bytes("autumn"), documents).ok());
  EXPECT_EQ(read_text(folder + "/Notest.plmo"), "autumn");
}

// Only names in the stamp pattern count toward the seven kept. After ten automatic writes, days 1
// to 3 are gone, while the three hand-placed files stay, Plumo-2025.plmo included.
TEST_F(BackupFolder, BackupsPlacedByHandSurviveTenAutomaticOnes) {
  put("Archive-2019.plmo", "kept by the user");
  put("A.plmo", "mine too");
  put("Plumo-2025.plmo", "not the program's pattern");
  for (int day = 1; day <= 10; ++day)
    ASSERT_TRUE(backup_write(stamp(day), bytes("x"), documents).ok());
  std::set<std::string> expected{"Archive-2019.plmo", "A.plmo", "Plumo-2025.plmo"};
  for (int day = 4; day <= 10; ++day) expected.insert(stamp(day));
  EXPECT_EQ(entries_of(folder), expected);
  EXPECT_EQ(read_text(folder + "/Archive-2019.plmo"), "kept by the user");
}

// A backup folder that is a link to a real folder is written through. The link stays a link, and
// the target keeps its 0775 mode, unlike a real folder, which
// TightensAnOpenFolderAndReplacesOpenBackups shows is narrowed to 0700.
TEST_F(BackupFolder, AFolderReachedThroughALinkKeepsItsMode) {
  const std::string shared = documents + "/Shared with family";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // chmod after mkdir so that the umask cannot narrow the 0775 mode.
  ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
  ASSERT_EQ(symlink(shared.c_str(), folder.c_str()), 0);
  auto r = backup_write(stamp(1), bytes("written through"), documents);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(shared + "/" + stamp(1)), "written through");
  struct stat st {};
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0775u);
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A link to something that is not a folder is refused, as a plain file there would be.
  ASSERT_EQ(unlink(folder.c_str()), 0);
  std::ofstream(documents + "/file") << "x";
  ASSERT_EQ(symlink((documents + "/file").c_str(), folder.c_str()), 0);
  auto refused = backup_write(stamp(2), bytes("x"), documents);
  ASSERT_FALSE(refused.ok());
  // The error is the system's text for ENOTDIR followed by its number.
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

// Without a Documents folder, writing fails with a fixed text and listing is simply empty.
TEST_F(BackupFolder, UnknownDocumentsFolder) {
  auto r = backup_write("a.plmo", bytes("x"), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown path");
  EXPECT_TRUE(backup_list(std::nullopt).empty());
}

// Documents given as a regular file, so creating the backup folder under it fails with ENOTDIR.
TEST_F(BackupFolder, FolderThatCannotBeCreatedGivesTheSystemText) {
  std::ofstream(documents + "/file") << "x";
  auto r = backup_write("a.plmo", bytes("x"), documents + "/file");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST_F(BackupFolder, FailedWriteLeavesNoTemporaryFileBehind) {
  mkdir(folder.c_str(), 0777);
  mkdir((folder + "/taken.plmo").c_str(), 0777);
  auto r = backup_write("taken.plmo", bytes("x"), documents);
  ASSERT_FALSE(r.ok());
  // A directory already sits at the target name, so the write fails with EISDIR. The temporary
  // file must still be removed, leaving only that directory.
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(entries_of(folder), std::set<std::string>{"taken.plmo"});
}

TEST_F(BackupFolder, ListsBackupsGreatestNameFirst) {
  put("Plumo-20250101-0930.plmo");
  put("Plumo-20250102-0800.plmo");
  put("notes.txt");
  put("x.PLMO");
  put("Plumo-20250103.plmo.part");
  put(".plmo");
  put("x.plmo");
  put("x.plmo.plmo");
  put("\xff.plmo");
  mkdir((folder + "/folder.plmo").c_str(), 0777);
  const auto list = backup_list(documents);
  // Every entry ending in lower-case .plmo is listed, a directory and the bare .plmo included, in
  // descending byte order. The invalid byte comes back as the UTF-8 replacement character, whose
  // lead byte 0xEF sorts above x, and its path carries the replaced name too.
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"\xef\xbf\xbd.plmo", "x.plmo.plmo", "x.plmo",
                                                      "folder.plmo", "Plumo-20250102-0800.plmo",
                                                      "Plumo-20250101-0930.plmo", ".plmo"}));
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[4].path, folder + "/Plumo-20250102-0800.plmo");
  EXPECT_EQ(list[0].path, folder + "/\xef\xbf\xbd.plmo");
}

// A missing backup folder and a missing Documents folder both list as empty.
TEST_F(BackupFolder, ListIsEmptyWithoutAFolder) {
  EXPECT_TRUE(backup_list(documents).empty());
  EXPECT_TRUE(backup_list(documents + "/missing").empty());
}

// Seven stamps plus the new one make eight, so the smallest, day 1, is pruned, while notes.txt and
// x.PLMO are outside the pattern and stay.
TEST_F(BackupFolder, KeepsTheSevenGreatestAfterANewerBackup) {
  for (int day = 1; day <= 7; ++day) put(stamp(day));
  put("notes.txt");
  put("x.PLMO");
  ASSERT_TRUE(backup_write(stamp(8), bytes("new"), documents).ok());
  std::set<std::string> expected{"notes.txt", "x.PLMO"};
  for (int day = 2; day <= 8; ++day) expected.insert(stamp(day));
  EXPECT_EQ(entries_of(folder), expected);
}

// The new file has the smallest name of the eight, yet pruning passes over it and removes day 2
// instead.
TEST_F(BackupFolder, PruneNeverDeletesTheFileJustWritten) {
  for (int day = 2; day <= 8; ++day) put(stamp(day));
  auto r = backup_write(stamp(1), bytes("just written"), documents);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(r.value()), "just written");
  // Still seven: the smallest of the others made room.
  std::set<std::string> expected{stamp(1)};
  for (int day = 3; day <= 8; ++day) expected.insert(stamp(day));
  EXPECT_EQ(entries_of(folder), expected);
}

// Day 1 goes despite its 0444 mode, the directory named for day 2 survives, and the write still
// succeeds. The eight entries left are that directory and days 3 to 9.
TEST_F(BackupFolder, PrunesReadOnlyBackupsAndLeavesFoldersAlone) {
  put(stamp(1));
  chmod((folder + "/" + stamp(1)).c_str(), 0444);
  mkdir((folder + "/" + stamp(2)).c_str(), 0777);
  for (int day = 3; day <= 8; ++day) put(stamp(day));
  ASSERT_TRUE(backup_write(stamp(9), bytes("new"), documents).ok());
  const auto left = entries_of(folder);
  EXPECT_EQ(left.count(stamp(1)), 0u);
  EXPECT_EQ(left.count(stamp(2)), 1u);  // a folder cannot be deleted like a file
  EXPECT_EQ(left.size(), 8u);
}

// The overloads without a folder argument find Documents through the user-dirs file written at
// startup, here $HOME/Dokumente.
TEST(BackupFolderLookup, FollowsTheUserDirsDocumentsFolder) {
  const std::string documents = pinned_home + "/Dokumente";
  ASSERT_EQ(user_documents_folder(), documents);
  EXPECT_TRUE(backup_list().empty());
  auto r = backup_write("Plumo-20250101-0930.plmo", bytes("x"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), documents + "/Plumo Backups/Plumo-20250101-0930.plmo");
  ASSERT_EQ(backup_list().size(), 1u);
  EXPECT_EQ(backup_list()[0].path, r.value());
}

// The folder this write creates ends up 0700 and the backup 0600.
TEST_F(BackupFolder, BackupsAreReadableByTheirOwnerOnly) {
  auto r = backup_write(stamp(1), bytes("vault inside"), documents);
  ASSERT_TRUE(r.ok()) << r.error();
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(r.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An existing folder and backup open to others are narrowed to 0700 and 0600 by a write of the
// same name.
TEST_F(BackupFolder, TightensAnOpenFolderAndReplacesOpenBackups) {
  put(stamp(1), "readable by all");
  chmod(folder.c_str(), 0755);
  chmod((folder + "/" + stamp(1)).c_str(), 0644);
  ASSERT_TRUE(backup_write(stamp(1), bytes("private now"), documents).ok());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder + "/" + stamp(1)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(folder + "/" + stamp(1)), "private now");
}

TEST_F(BackupFolder, NamesUpToTheSystemLimitAreWritten) {
  // 255 bytes is the usual name limit on Linux file systems, so a write at that length must still
  // succeed even though it goes through a temporary name.
  for (std::size_t size : {248u, 250u, 255u}) {
    const std::string name = std::string(size - 5, 'b') + ".plmo";
    SCOPED_TRACE(size);
    auto r = backup_write(name, bytes("long"), documents);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_text(r.value()), "long");
  }
}

TEST_F(BackupFolder, TemporaryFilesLeftByACrashGoAtTheNextWrite) {
  put(".plumo-Ab12Cd.tmp", "cut short");
  put(".plumo-notours", "kept");
  put("mine.tmp", "kept");
  ASSERT_TRUE(backup_write(stamp(1), bytes("x"), documents).ok());
  EXPECT_EQ(entries_of(folder), (std::set<std::string>{stamp(1), ".plumo-notours", "mine.tmp"}));
}
