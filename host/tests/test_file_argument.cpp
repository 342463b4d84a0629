/*
 * Tests find_file_argument, which looks past the program name for the first argument that names an
 * existing regular file, skipping arguments that begin with two hyphens, and, when given a launch
 * folder, resolves relative names against that folder. The fixture fills a temporary folder with
 * files, a folder and three kinds of link, then makes it the current folder so that bare names in
 * the rows resolve inside it. TearDown returns to the saved folder before removing the tree.
 */
#include "core/file_argument.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// A temporary folder holding book.pdf, notes.plmo, -dash.pdf, a folder and links;
// the process works inside it while a test runs.
class FileArgument : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = plumo::test_support::make_temp_dir("args");
    // The names "-dash.pdf", "-" and the non-UTF-8 name really exist, so the rows show that
    // single-hyphen names count as files while a non-UTF-8 name is passed over even though it is
    // on disk.
    for (const char* f : {"book.pdf", "notes.plmo", "-dash.pdf", "-", "\xff.pdf"})
      std::ofstream(dir + "/" + f) << "x";
    g_mkdir((dir + "/folder.epub").c_str(), 0700);
    // Link targets are relative, so they resolve inside dir: one link reaches a file, one reaches
    // a folder and one reaches nothing.
    ASSERT_EQ(symlink("book.pdf", (dir + "/link.pdf").c_str()), 0);
    ASSERT_EQ(symlink("folder.epub", (dir + "/dirlink.epub").c_str()), 0);
    ASSERT_EQ(symlink("missing.pdf", (dir + "/dangling.pdf").c_str()), 0);
    // g_get_current_dir returns an owned string, so it is copied into old_cwd and then freed.
    char* here = g_get_current_dir();
    old_cwd = here;
    g_free(here);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  // The process leaves the tree before removing it, so it is never left working inside a deleted
  // folder.
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    plumo::test_support::remove_tree(dir);
  }
  std::string dir, old_cwd;
};

TEST_F(FileArgument, TakesTheFirstExistingFileThatIsNoOption) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> expected;
  } rows[] = {
      {"no arguments", {"plumo"}, std::nullopt},
      {"the program itself is skipped", {"book.pdf"}, std::nullopt},
      {"an existing file, as written", {"plumo", "book.pdf"}, "book.pdf"},
      {"--hidden then a file", {"plumo", "--hidden", "notes.plmo"}, "notes.plmo"},
      {"a file then --hidden", {"plumo", "notes.plmo", "--hidden"}, "notes.plmo"},
      {"a missing file", {"plumo", "missing.pdf"}, std::nullopt},
      {"a folder", {"plumo", "folder.epub"}, std::nullopt},
      {"an unknown --option is skipped", {"plumo", "--book.pdf", "book.pdf"}, "book.pdf"},
      {"a lone -- is skipped", {"plumo", "--", "book.pdf"}, "book.pdf"},
      {"a single hyphen name is a file", {"plumo", "-dash.pdf"}, "-dash.pdf"},
      {"a one-character name is a file", {"plumo", "-"}, "-"},
      {"only the first of two files", {"plumo", "notes.plmo", "book.pdf"}, "notes.plmo"},
      {"a missing file, then an existing one", {"plumo", "missing.pdf", "book.pdf"}, "book.pdf"},
      {"a link to a file counts", {"plumo", "link.pdf"}, "link.pdf"},
      {"a link to a folder does not", {"plumo", "dirlink.epub"}, std::nullopt},
      {"a dangling link does not", {"plumo", "dangling.pdf"}, std::nullopt},
      {"an empty argument", {"plumo", "", "book.pdf"}, "book.pdf"},
      {"a name that is not UTF-8", {"plumo", "\xff.pdf", "book.pdf"}, "book.pdf"},
  };
  // SCOPED_TRACE labels any failed expectation with the row's name.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plumo::find_file_argument(row.args), row.expected);
  }
}

TEST_F(FileArgument, ForwardedRelativePathsResolveAgainstTheirLaunchFolder) {
  // Leaving dir makes sure only the launch folder argument, not the current folder, can make
  // book.pdf resolve.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(plumo::find_file_argument({"plumo", "book.pdf"}, dir), dir + "/book.pdf");
  // A trailing slash on the folder gives the same path, not a doubled separator.
  EXPECT_EQ(plumo::find_file_argument({"plumo", "book.pdf"}, dir + "/"), dir + "/book.pdf");
  EXPECT_EQ(plumo::find_file_argument({"plumo", "book.pdf"}, "/"), std::nullopt);
  // A folder whose name is not UTF-8 cannot make a path the page could use.
  const std::string odd = dir + "/\xfe";
  ASSERT_EQ(g_mkdir(odd.c_str(), 0700), 0);
  std::ofstream(odd + "/book.pdf") << "x";
  EXPECT_EQ(plumo::find_file_argument({"plumo", "book.pdf"}, odd), std::nullopt);
  // An absolute path ignores the folder it came with.
  EXPECT_EQ(plumo::find_file_argument({"plumo", dir + "/notes.plmo"}, "/nowhere"),
            dir + "/notes.plmo");
}

}  // namespace
