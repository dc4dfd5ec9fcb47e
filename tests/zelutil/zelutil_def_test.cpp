// include/zelutil.h against zelutil.def: every name the DLL exports is
// declared by the public headers, every routine they declare is exported,
// and the link check (zelutil_link_check.c, built as C and as C++ against
// the library with include/ alone on its path) takes the address of every
// export. The scans themselves are checked on small texts first, so that a
// scan that finds nothing cannot pass for agreement.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/public_header_scan.h"
#include "tests/support/source_tree.h"

namespace {

using Names = std::set<std::string>;

// Each line after EXPORTS carries one thing the scan must drop: a whole-line remark, a trailing
// remark, an ordinal such as @7, and a blank line. Only the first word of a line that still has
// one may survive, so the five lines give three names.
TEST(PublicHeaderScan, DefNamesAreTheWordsAfterExports) {
  const char* def =
      "LIBRARY zelutil\n"
      "EXPORTS\n"
      "  GetSwitch\n"
      "  ; the sound compressor\n"
      "  CSFileOpen   ; trailing remark\n"
      "  HuffOpen @7\n"
      "\n";
  EXPECT_EQ(DefExportNames(def), (Names{"GetSwitch", "CSFileOpen", "HuffOpen"}));
  // Without the EXPORTS line nothing counts as a name, so a .def that lost its heading reads as
  // empty and not as a list that happens to agree.
  EXPECT_TRUE(DefExportNames("LIBRARY zelutil\n  GetSwitch\n").empty()) << "names before EXPORTS";
}

// Each row gives the scan a piece of header text and the exact set of names it must return. The
// text is never compiled, so the row behind a _WIN32 test expects its routine on every platform.
TEST(PublicHeaderScan, RoutinesAreTheDeclarationsOnly) {
  struct Case {
    const char* what;
    const char* header;
    // Empty for rows that must yield nothing. A name wrongly picked up there would show in the
    // real check as a routine declared but not exported.
    Names routines;
  };
  // The rows mix forms that must be found with near misses that also have parentheses or
  // semicolons: callback types, static_assert lines, macro calls and routines with a body. A
  // header form the scan has not met before needs a row here.
  const Case cases[] = {
      {"a declaration in an extern \"C\" block, over two lines",
       "extern \"C\" {\nuint32_t ZEL_STDCALL ZELFileGet(ZELFileHandle* h,\n    void* dst, uint32_t count);\n}\n",
       {"ZELFileGet"}},
      {"a single extern \"C\" declaration", "extern \"C\" uint32_t ZEL_STDCALL ZELTimerRead();\n", {"ZELTimerRead"}},
      {"a declaration behind a platform test",
       "#if defined(_WIN32)\n#include <windows.h>\nextern \"C\" {\nHWND ZEL_STDCALL StatusGetHWND(void);\n}\n#endif\n",
       {"StatusGetHWND"}},
      {"callback types and aliases",
       "typedef int32_t(ZEL_STDCALL* GFileCallback)(const char* text, int32_t kind);\n"
       "using VexoReaderOpenRoutine = int32_t (*)(VexoReader* r);\n",
       {}},
      {"records with routine pointers and default values",
       "struct Ops {\n  bool (*open)(const char* name);\n  int32_t level = 3;\n};\n"
       "enum ImageResult : int { kImageOk = 0, kImageErrOpen = -1 };\n",
       {}},
      {"constants in a namespace and layout checks",
       "namespace GFileFlags {\nconstexpr uint32_t KeepAlpha = 0x100;\n}  // namespace GFileFlags\n"
       "static_assert(offsetof(GFileHandle, kindText) == 128);\nconstexpr uint32_t kSize = 4;\n",
       {}},
      {"routines defined in the header",
       "inline const VexoMakePublic* VexoMakePublicOf(const VexoMakeHandle* h) {\n  return nullptr;\n}\n"
       "constexpr uint32_t VexoMagicWord(char a) { return uint32_t(a); }\n"
       "extern \"C\" {\nvoid ZEL_STDCALL GFileClose(GFileHandle* h);\n}\n",
       {"GFileClose"}},
      {"an extern \"C\" block for C++ only, as the headers have it",
       "#ifdef __cplusplus\nextern \"C\" {\n#endif\nvoid ZEL_STDCALL GFileClose(GFileHandle* h);\n"
       "uint32_t ZEL_STDCALL ZELTimerRead(void);\n#ifdef __cplusplus\n}\n#endif\n",
       {"GFileClose", "ZELTimerRead"}},
      {"constants and layout checks in the forms of both languages",
       "ZEL_CONSTANT(uint32_t, kGFileNameBytes, 128);\nZEL_STATIC_ASSERT(offsetof(GFileHandle, kindText) == 128);\n"
       "#define kVexoTrackFft 0x80000000u\nenum GFileKind ZEL_ENUM_TYPE(uint32_t) {\n  kGFileBmp = 3,\n};\n"
       "typedef enum GFileKind GFileKind;\ntypedef struct VexoMakeHandle VexoMakeHandle;\n",
       {}},
      {"helpers defined in the header for both languages",
       "ZEL_INLINE const SFilePublic* SFilePublicOf(const SFileHandle* h) { return (const SFilePublic*)(const void*)h; }\n"
       "ZEL_CONSTEXPR uint32_t VexoRoundUp8(uint32_t n) { return (n + 7) & ~7u; }\n"
       "void ZEL_STDCALL SFileClose(SFileHandle* h);\n",
       {"SFileClose"}},
      {"variables", "extern char VexoErrorText[kVexoErrorTextBytes];\nextern Settings VexoOpenSettings;\n", {}},
      {"names in comments and strings",
       "// int32_t ZEL_STDCALL Hidden(int32_t a);\n/* void Gone(); */\n"
       "static_assert(sizeof(int) == 4, \"not Named(x);\");\nvoid ZEL_STDCALL Shown();\n",
       {"Shown"}},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row, each under
  // its own description.
  for (const Case& c : cases) EXPECT_EQ(DeclaredRoutines(c.header), c.routines) << c.what;
}

// Three spellings must be found: inside a cast's parentheses, after a comma in a braced list, and
// straight after a C-style cast. The name behind the comment sign and the y of "x && y" must not
// be, or the link check would seem to cover routines it never touches.
TEST(PublicHeaderScan, AddressesTakenAreFound) {
  EXPECT_EQ(AddressedNames("const void* k[] = {\n  reinterpret_cast<const void*>(&GetSwitch),\n"
                           "  // &Commented\n  Export{\"x\", &HuffOpen},\n  (ZelRoutine)&GFileOpen,\n};\n"
                           "bool b = x && y;\n"),
            (Names{"GetSwitch", "HuffOpen", "GFileOpen"}));
}

// The faults the real check is there to catch, on texts of the same shape
// as the DLL's .def and public header.
TEST(PublicHeaderScan, MismatchesAreReportedBothWays) {
  const std::string def = "LIBRARY zelutil\nEXPORTS\n  GetSwitch\n  GetSwitchNum\n";
  const std::string header =
      "extern \"C\" {\nint32_t ZEL_STDCALL GetSwitch(char* line, int32_t letter);\n"
      "int32_t ZEL_STDCALL GetSwitchNum(char* line, int32_t letter, int32_t fallback);\n}\n";
  // The unaltered pair has to agree first. Each mismatch below then comes from the one name added
  // to one side.
  EXPECT_TRUE(CompareExports(DefExportNames(def), DeclaredRoutines(header)).None());

  // def ends in a newline, so the added text becomes an export line of its own. Only the
  // undeclared list may grow.
  const ExportMismatch extraInDef = CompareExports(DefExportNames(def + "  GetSwitchStr\n"), DeclaredRoutines(header));
  EXPECT_FALSE(extraInDef.None());
  EXPECT_EQ(extraInDef.undeclared, std::vector<std::string>{"GetSwitchStr"});
  EXPECT_TRUE(extraInDef.notExported.empty());

  // The added declaration stands outside the closed extern "C" block, so this also needs the
  // single-declaration form to be recognised. Only the notExported list may grow.
  const ExportMismatch extraInHeader =
      CompareExports(DefExportNames(def), DeclaredRoutines(header + "extern \"C\" void ZEL_STDCALL TrimL(char* t);\n"));
  EXPECT_FALSE(extraInHeader.None());
  EXPECT_TRUE(extraInHeader.undeclared.empty());
  EXPECT_EQ(extraInHeader.notExported, std::vector<std::string>{"TrimL"});
}

TEST(PublicHeaderScan, IncludesAreFollowedInsideTheFolder) {
  const std::vector<std::string> headers = PublicHeaderClosure(SourceTreePath("include/zelutil.h"));
  std::set<std::string> names;
  // rfind takes the last "include/" in the path, so a source tree that itself lies under a folder
  // of that name still gives short names: a/include/b/include/zelutil/file.h becomes
  // include/zelutil/file.h. A path without "include/" would make substr throw.
  for (const std::string& path : headers) names.insert(path.substr(path.rfind("include/")));
  EXPECT_TRUE(names.count("include/zel_api.h"));
  EXPECT_TRUE(names.count("include/zel_common.h"));
  EXPECT_TRUE(names.count("include/zelutil/file.h"));
  EXPECT_TRUE(names.count("include/zelutil/image_kit.h"));
  // The set drops repeats and the vector does not, so equal sizes prove that a header reached by
  // several routes is listed once.
  EXPECT_EQ(names.size(), headers.size()) << "each header once";
}

TEST(ZELUtilPublicHeader, DeclaresExactlyTheExportsOfTheDef) {
  const Names exported = DefExportNames(ReadTextFile(SourceTreePath("zelutil/win32/zelutil.def")));
  const Names declared = PublicRoutines(SourceTreePath("include/zelutil.h"));
  // ASSERT ends the test here. Two empty sets would compare as equal, and an empty export list
  // alone would report every declared routine as missing, hiding the real cause.
  ASSERT_GT(exported.size(), 100u) << "zelutil.def not read";
  const ExportMismatch m = CompareExports(exported, declared);
  EXPECT_TRUE(m.undeclared.empty()) << "exported, declared by no public header: " << JoinNames(m.undeclared);
  EXPECT_TRUE(m.notExported.empty()) << "declared by include/zelutil.h, not in zelutil.def: "
                                     << JoinNames(m.notExported);
}

// Works on the text of the link check, so it shows that each export is named there. The comparison
// runs one way: a name addressed but not exported is not reported here.
TEST(ZELUtilPublicHeader, TheLinkCheckTakesEveryExport) {
  const Names exported = DefExportNames(ReadTextFile(SourceTreePath("zelutil/win32/zelutil.def")));
  const Names addressed = AddressedNames(ReadTextFile(SourceTreePath("tests/zelutil/zelutil_link_check.c")));
  std::vector<std::string> missing;
  // The set is walked in sorted order, so the names in the failure text come out alphabetically.
  for (const std::string& name : exported) {
    if (!addressed.count(name)) missing.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << "no address taken: " << JoinNames(missing);
}

}  // namespace
