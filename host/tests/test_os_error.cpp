/*
 * Checks that an errno value reads as the system's message followed by its number in parentheses.
 */
#include "core/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

TEST(OsError, ReadsAsSystemMessageThenCode) {
  EXPECT_EQ(plumo::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(plumo::os_error(EACCES).text, "Permission denied (os error 13)");
}
