// The command lines, settings and page addresses of the front end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frontend/front_settings.h"
#include "frontend/help_pages.h"
#include "frontend/tool_commands.h"
#include "update/build_settings.h"

namespace {

TEST(FrontCommands, ProgramPathIsQuoted) {
  const char* folder = "C:\\Program Files\\ZEL Video\\";
  char out[kToolLineSize];
  // The opening quote stands here without its partner, because the program name and the closing
  // quote follow in each expected line.
  const std::string base = std::string("\"") + folder;
  // The folder contains a blank, so without quotes Windows could end the program path at
  // "C:\Program". The list brings its own leading blank, hence the two blanks after the quote.
  ASSERT_TRUE(FormatQuickPlayCommand(out, sizeof out, folder, "VexoPlay.exe", " \"a.vxo\"", 77));
  EXPECT_EQ(std::string(out), base + "VexoPlay.exe\"  \"a.vxo\" /! /#77 ");
  // A non-zero offset follows the name after a bar and inside the quotes, so name and offset stay
  // one argument.
  ASSERT_TRUE(FormatAnalyzerCommand(out, sizeof out, folder, "a.exe", 115712));
  EXPECT_EQ(std::string(out), base + "ZELAna.EXE\" \"a.exe|115712\"");
  ASSERT_TRUE(FormatFileInfoCommand(out, sizeof out, folder, "a b.avi", 5));
  EXPECT_EQ(std::string(out), base + "ZELInfo.EXE\" /#5 \"a b.avi\"");
  ASSERT_TRUE(FormatSystemInfoCommand(out, sizeof out, folder, 5));
  EXPECT_EQ(std::string(out), base + "ZELSIw.EXE\" /#5");
  ASSERT_TRUE(FormatBatchEditorCommand(out, sizeof out, folder, "jobs.zlst", 5));
  EXPECT_EQ(std::string(out), base + "ZELBatch.EXE\" \"jobs.zlst\" /#5");
  // No list name is passed: Default.zlst is taken from the program folder, and /D is added at the
  // end.
  ASSERT_TRUE(FormatDefaultBatchEditorCommand(out, sizeof out, folder, 5));
  EXPECT_EQ(std::string(out), base + "ZELBatch.EXE\" \"" + folder + "Default.zlst\" /#5 /D");
  ASSERT_TRUE(FormatAdvancedVexoPlayCommand(out, sizeof out, folder, true, "a.vxo", "/L2", 5));
  EXPECT_EQ(std::string(out), base + "VexoPl64.exe\" \"a.vxo\" /L2 /#5 ");
  // A selection that already has quotes goes in as it is; the single plain name above gets its
  // quotes here. The flag chooses between VexoPl64.exe and VexoPlay.exe.
  ASSERT_TRUE(FormatAdvancedVexoPlayCommand(out, sizeof out, folder, false, "\"a.vxo\" \"b.vxo\"", "", 5));
  EXPECT_EQ(std::string(out), base + "VexoPlay.exe\"  \"a.vxo\" \"b.vxo\"   /#5 ");
  // The names go in unquoted, so the caller must quote those with blanks. FormatQuotedNamesCommand
  // below does that itself and leaves out a null third name.
  ASSERT_TRUE(FormatCompressorCommand(out, sizeof out, folder, "Vexo.EXE", "a.avi a.vxo", "/q80", "", 5));
  EXPECT_EQ(std::string(out), base + "Vexo.EXE\" a.avi a.vxo /q80  /#5");
  ASSERT_TRUE(FormatQuotedNamesCommand(out, sizeof out, folder, "VexoConv.EXE", "a.vxo", "a.avi", nullptr, "/z", 5));
  EXPECT_EQ(std::string(out), base + "VexoConv.EXE\" \"a.vxo\" \"a.avi\" /z /#5");
  ASSERT_TRUE(FormatBatchFolderLine(out, sizeof out, "C:\\v"));
  EXPECT_STREQ(out, "cd C:\\v");
}

TEST(FrontCommands, LinesThatDoNotFitAreRefused) {
  std::string folder(250, 'f');
  std::string name(255, 'n');
  char out[256];
  // 250 and 255 characters cannot fit in 256 bytes. The buffer is emptied, so no half command line
  // can be run by mistake.
  EXPECT_FALSE(FormatAnalyzerCommand(out, sizeof out, folder.c_str(), name.c_str(), 0));
  EXPECT_STREQ(out, "");
  char list[32] = "";
  EXPECT_TRUE(AppendPlayerListName(list, sizeof list, "a.vxo", 0));
  EXPECT_TRUE(AppendPlayerListName(list, sizeof list, "b.exe", 1234));
  EXPECT_STREQ(list, " \"a.vxo\" \"b.exe|1234\"");
  // The list holds 21 characters and this name would add 14, which makes 35 and does not fit in 32
  // bytes. Unlike the Format functions, a refused append keeps what was there.
  EXPECT_FALSE(AppendPlayerListName(list, sizeof list, "toolong.vxo", 0));
  EXPECT_STREQ(list, " \"a.vxo\" \"b.exe|1234\"");
}

TEST(FrontCommands, PreviewLeavesOutTheOwner) {
  char command[] = "\"C:\\t\\Vexo.EXE\" a.avi a.vxo /q80 /#123456 ";
  // The switch and its digits are taken out in place, wherever the other switches must survive.
  // The printed command on failure shows what was left.
  RemoveOwnerSwitch(command);
  EXPECT_EQ(std::string(command).find("/#"), std::string::npos) << command;
  EXPECT_NE(std::string(command).find("/q80"), std::string::npos);
  EXPECT_EQ(std::string(command).find("123456"), std::string::npos);
}

TEST(FrontCommands, HelpAddresses) {
  char out[256];
  // The short page name is set between "vexoh" and ".htm".
  ASSERT_TRUE(FormatHelpPageAddress(out, sizeof out, "cwp"));
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "/vexohcwp.htm#START");
  ASSERT_TRUE(FormatFaqPageAddress(out, sizeof out, true));
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "/plkfaq.htm");
  ASSERT_TRUE(FormatFaqPageAddress(out, sizeof out, false));
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "/vexofaq.htm");
}

// A win.ini section in memory that notes the order of the writes.
class FakeProfile : public ProfileAccess {
 public:
  std::map<std::string, std::string> values;
  // The map sorts its keys, so the order of the writes has to be noted separately.
  std::vector<std::string> written;
  void ReadString(const char* key, const char* fallback, char* out, size_t size) override {
    auto it = values.find(key);
    // snprintf cuts a long value to the given size and still ends it with a null.
    snprintf(out, size, "%s", it != values.end() ? it->second.c_str() : fallback);
  }
  int ReadInt(const char* key, int fallback) override {
    auto it = values.find(key);
    return it != values.end() ? atoi(it->second.c_str()) : fallback;
  }
  void WriteString(const char* key, const char* value) override {
    // The key is noted and the value stored, so one profile serves both the order check and a
    // later read.
    written.push_back(key);
    values[key] = value;
  }
};

TEST(FrontSettings, DefaultsOfAFirstRunAndTheWriteOrder) {
  FakeProfile profile;
  FrontEndSettings settings;
  // The profile is empty, so each value read here is the fallback that the settings code passes
  // in.
  ReadFrontEndSettings(settings, profile);
  EXPECT_STREQ(settings.switches[kVexoComp], "");
  EXPECT_STREQ(settings.switches[kPlenkComp], "/l104");
  EXPECT_STREQ(settings.switches[kPlenkMix], "/l104");
  EXPECT_STREQ(settings.switches[kVexoConv], "/z");
  EXPECT_EQ(settings.x, 100);
  EXPECT_EQ(settings.y, 100);
  EXPECT_EQ(settings.w, 0);
  EXPECT_EQ(settings.h, 0);
  // 640 differs from the default 0, so reading it back below proves that the width was really
  // stored.
  settings.w = 640;
  WriteFrontEndSettings(settings, profile);
  // The path comes first, then the switch strings, then the window place and size. A new setting
  // changes this list.
  EXPECT_EQ(profile.written, (std::vector<std::string>{"Path", "VexoComp", "VexoMix", "PlenkComp", "PlenkMix",
                                                       "VexoPlay", "PlenkPlay", "VexoConv", "X", "Y", "W", "H"}));
  EXPECT_EQ(profile.values["W"], "640");
  FrontEndSettings again;
  ReadFrontEndSettings(again, profile);
  EXPECT_EQ(again.w, 640);
  EXPECT_STREQ(again.switches[kVexoConv], "/z");
}

TEST(FrontSettings, LongValuesAreCut) {
  FakeProfile profile;
  profile.values["Path"] = std::string(400, 'p');
  FrontEndSettings settings;
  ReadFrontEndSettings(settings, profile);
  // One byte of the field is kept for the null, so 400 letters are cut to the field size less one.
  EXPECT_EQ(strlen(settings.path), kFrontNameSize - 1);
}

}  // namespace
