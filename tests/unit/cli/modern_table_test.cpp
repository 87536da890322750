// The modern command table: what every row must agree with for the dispatcher to read its
// command line (and the help, completion and manual to name it).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/modern_commands.h"

namespace tolvan::cli {
namespace {

TEST(ModernTable, EveryRowCanBeReadFromACommandLine) {
  std::set<std::string_view> names;
  for (const ModernCommand* c : modern_commands()) {
    SCOPED_TRACE(std::string(c->name));
    EXPECT_TRUE(names.insert(c->name).second) << "named twice";
    EXPECT_TRUE(c->name == "-h" || c->name.rfind("--", 0) == 0);
    EXPECT_EQ(c->usage.rfind(c->name, 0), 0u) << "the usage starts with the name";
    EXPECT_FALSE(c->help.empty());
    EXPECT_NE(c->run, nullptr);
    // Optional operands are told apart by their count: no words may follow them.
    EXPECT_FALSE(c->optional_operands > 0 && c->takes_rest);
    EXPECT_TRUE(!c->reads_image || c->operands >= 1) << "operand 0 is the file it reads";
    EXPECT_TRUE(!c->modifies_image || c->reads_image);
    for (const FlagSpec& f : c->flags) EXPECT_EQ(f.name.rfind("--", 0), 0u) << f.name;
  }
}

}  // namespace
}  // namespace tolvan::cli
