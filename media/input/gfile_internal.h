// What the parts of the graphics input share behind the exports.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"

// Sends text to the callback (when there is one); returns its answer.
int32_t GFileReport(GFileCallback callback, int32_t kind, const char* text);
// Sends "Error opening: %s" with the name.
void GFileReportOpenError(GFileCallback callback, const char* name);

// Frees whatever a handle holds, finished or half built, then the handle.
void GFileRelease(GFileHandle* h);
void GFileReleaseStill(GFileHandle* h);

// Opens of list entries and palette sources nest GFileOpen inside
// GFileOpen; a list that names itself would nest without end. One record
// per open in progress; more than kGFileMaxNesting at once are refused.
constexpr int kGFileMaxNesting = 8;
class GFileNesting {
 public:
  GFileNesting();
  ~GFileNesting();
  GFileNesting(const GFileNesting&) = delete;
  GFileNesting& operator=(const GFileNesting&) = delete;
  bool Allowed() const { return allowed_; }

 private:
  bool allowed_;
};

// The list and sequence input: a numbered-sequence name or a list file
// (already open in h->listFile) summed up over its entries. False after
// the reason went to the callback.
bool GFileOpenSeries(GFileHandle* h);
// True when the name names a numbered sequence (it holds a '?').
bool GFileIsSequenceName(const char* name);
