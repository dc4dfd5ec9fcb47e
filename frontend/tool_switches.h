// The tool dialogs' switch strings and the states of their controls. Fill
// reads a saved switch string into a record of control states (texts,
// check boxes, combo indices, disabled controls); Build turns such a record
// back into the switch string in the dialog's fixed order. The Windows
// dialogs only move these states to and from their controls, so every
// mapping between switches and controls lives here, free of any platform:
// one record per dialog (tool_switches_dialogs.h), in the file of its kind
// (tool_switches_compressors, _mixers, _players, _converter.cpp).
#pragma once

#include <map>
#include <set>
#include <string>

// A switch string holds at most this many characters; an item that would
// not fit is left out whole rather than cut.
constexpr size_t kToolSwitchChars = 255;

struct ToolControls {
  std::map<int, std::string> text;  // edit contents by control id
  std::set<int> checked;            // checked boxes and option buttons
  std::map<int, int> combo;         // combo box selections by control id
  std::set<int> disabled;           // controls shown greyed
  int scalingType = 0;              // 0 bi-cubic, 1 bi-linear, 2 low quality
  // The hundreds of a saved audio level of 200 and up (the Plenker audio
  // coding mode); kept so that a rebuilt level does not fall back to 1xx.
  int audioHundreds = 0;

  std::string Text(int id) const;
  void SetText(int id, std::string value) { text[id] = std::move(value); }
  bool Checked(int id) const { return checked.count(id) != 0; }
  void Check(int id, bool on);
  int Combo(int id) const;
  void SetCombo(int id, int index) { combo[id] = index; }
  bool Enabled(int id) const { return disabled.count(id) == 0; }
  void Enable(int id, bool on);
};

enum class ToolDialog { kVexoComp, kPlenkComp, kVexoMix, kPlenkMix, kVexoPlay, kPlenkPlay, kVexoConv };

// The switch string "&Defaults" gives each dialog.
const char* ToolDefaultSwitches(ToolDialog dialog);

// Fill starts from an empty record (the hint text and every name are the
// caller's) and sets every control the switches stand for.
void FillToolControls(ToolDialog dialog, const char* saved, ToolControls& controls);
std::string BuildToolSwitches(ToolDialog dialog, const ToolControls& controls);

// The option groups made of plain buttons: a click clears the group's
// other buttons and toggles the clicked one. False when id is in no group.
bool ClickOptionGroup(ToolDialog dialog, ToolControls& controls, int id);

// The option buttons of one choice (data rate or share, window style ...):
// a click checks the clicked one and clears the others. False when id is
// in no such choice.
bool ClickRadioGroup(ToolDialog dialog, ToolControls& controls, int id);

// Which controls the compressors' "Compress audio:" box governs.
void VexoCompEnableAudio(ToolControls& controls);
void PlenkCompEnableAudio(ToolControls& controls);

// The converter's output type (0 Default, 1 AVI, 2 WAV, 3 FLC, 4 BMP ...
// 10 PNG): what choosing it checks, the groups it enables and the output
// kind of the Save dialog it gives.
constexpr int kVexoConvOutputTypes = 11;
void VexoConvChooseOutputType(ToolControls& controls, int type);
void VexoConvUpdateControls(ToolControls& controls);
int VexoConvOutputKind(const ToolControls& controls, int type);
// The converter's proposed output: name without a leading "New_" of its
// file-name part, given the input's extension, then DeriveOutputName with
// kind. False when it does not fit (name unchanged).
bool VexoConvProposeOutput(char* name, size_t size, const char* input, int kind);

// The self-playing EXE maker: the player stub by target and codec, and
// the output of one input of a batch run, the "|offset" of a video inside
// an EXE taken off before the name is derived.
const char* PlayerStubName(int target, bool vexo);
bool Zel2ExeBatchOutput(char* out, size_t size, const char* folder, const char* input);
// The player switches as sent: trimmed at the end and in double quotes.
std::string Zel2ExeQuotedSwitches(const std::string& switches);
