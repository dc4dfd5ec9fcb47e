// include/vexomake.h against vexomake.def: every name the DLL exports is
// declared by the public headers, every routine they declare is exported,
// and the link check (vexomake_link_check.c, built as C and as C++ against
// the library with include/ alone on its path) takes the address of every
// export. The scans are checked on small texts in
// tests/zelutil/zelutil_def_test.cpp.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/public_header_scan.h"
#include "tests/support/source_tree.h"

namespace {

using Names = std::set<std::string>;

TEST(VexoMakePublicHeader, DeclaresExactlyTheExportsOfTheDef) {
  const Names exported = DefExportNames(ReadTextFile(SourceTreePath("encoder/win32/vexomake.def")));
  const Names declared = PublicRoutines(SourceTreePath("include/vexomake.h"));
  ASSERT_EQ(exported.size(), 8u) << "vexomake.def not read as it stands";
  const ExportMismatch m = CompareExports(exported, declared);
  EXPECT_TRUE(m.undeclared.empty()) << "exported, declared by no public header: " << JoinNames(m.undeclared);
  EXPECT_TRUE(m.notExported.empty()) << "declared by include/vexomake.h, not in vexomake.def: "
                                     << JoinNames(m.notExported);
}

TEST(VexoMakePublicHeader, TheLinkCheckTakesEveryExport) {
  const Names exported = DefExportNames(ReadTextFile(SourceTreePath("encoder/win32/vexomake.def")));
  const Names addressed = AddressedNames(ReadTextFile(SourceTreePath("tests/encoder/vexomake_link_check.c")));
  std::vector<std::string> missing;
  for (const std::string& name : exported) {
    if (!addressed.count(name)) missing.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << "no address taken: " << JoinNames(missing);
}

}  // namespace
