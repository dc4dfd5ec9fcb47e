// include/vexo_runtime.h, the decoder runtime's public interface: the link
// check (vexo_runtime_link_check.c, built as C and as C++ against the
// runtime with include/ alone on its path) takes the address of every
// routine the header declares.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/public_header_scan.h"
#include "tests/support/source_tree.h"

namespace {

using Names = std::set<std::string>;

TEST(VexoRuntimePublicHeader, TheLinkCheckTakesEveryRoutine) {
  const Names declared = PublicRoutines(SourceTreePath("include/vexo_runtime.h"));
  ASSERT_TRUE(declared.count("VexoOpen")) << "include/vexo_runtime.h not read";
  const Names addressed =
      AddressedNames(ReadTextFile(SourceTreePath("tests/runtime/vexo_runtime_link_check.c")));
  std::vector<std::string> missing;
  for (const std::string& name : declared) {
    if (!addressed.count(name)) missing.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << "no address taken: " << JoinNames(missing);
}

}  // namespace
