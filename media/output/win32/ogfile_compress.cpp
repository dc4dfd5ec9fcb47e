// The compressor of an AVI output on Windows: the user picks it in the
// Video for Windows choice box (AVISaveOptions, which needs a stream to
// describe: a scratch file's stream with the frame format), and each frame
// goes through the installable compressor's ICCompress. Every call into
// the system or a compressor runs under the crash guard.
#include <windows.h>
#include <vfw.h>

#include <vector>

#include "media/input/gfile.h"
#include "media/output/ogfile_compress.h"
#include "platform/crash_guard.h"

namespace {

constexpr DWORD kPresetQuality = 9999;

class IcmCoder final : public OGFileVideoCoder {
 public:
  IcmCoder(HIC hic, uint32_t handler, DWORD quality, std::vector<uint8_t> format, DWORD largest)
      : hic_(hic), handler_(handler), quality_(quality), format_(std::move(format)), largest_(largest) {}
  ~IcmCoder() override {
    HIC hic = hic_;
    ZelGuarded([hic] {
      ICCompressEnd(hic);
      ICClose(hic);
    });
  }
  const std::vector<uint8_t>& Format() const override { return format_; }
  uint32_t Handler() const override { return handler_; }

  OGFileCodeResult Compress(const uint8_t* format, const uint8_t* pixels, std::vector<uint8_t>* out,
                            bool* key) override {
    const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(format);
    // A compressor maps colours into its output palette, which it takes
    // from the input when it begins: a new palette begins it anew.
    if (input->biBitCount == 8) {
      const std::vector<uint8_t> table(format + input->biSize, format + input->biSize + 1024);
      if (table != table_) {
        bool restarted = false;
        if (!ZelGuarded([&] { restarted = Restart(input); })) return OGFileCodeResult::Crashed;
        if (!restarted) return OGFileCodeResult::Failed;
        table_ = table;
      }
    }
    // The output header is rewritten by every call (its image size).
    std::vector<uint8_t> header = format_;
    out->assign(largest_, 0);
    DWORD result = ICERR_ERROR, chunkId = 0, flags = 0;
    // Every frame is a key frame: each stands on its own, palette
    // changes included.
    const bool returned = ZelGuarded([&] {
      result = ICCompress(hic_, ICCOMPRESS_KEYFRAME, reinterpret_cast<BITMAPINFOHEADER*>(header.data()), out->data(),
                          const_cast<BITMAPINFOHEADER*>(reinterpret_cast<const BITMAPINFOHEADER*>(format)),
                          const_cast<uint8_t*>(pixels), &chunkId, &flags, frame_, 0, quality_, nullptr, nullptr);
    });
    if (!returned) return OGFileCodeResult::Crashed;
    ++frame_;
    const DWORD size = reinterpret_cast<const BITMAPINFOHEADER*>(header.data())->biSizeImage;
    if (result != ICERR_OK || size > largest_) return OGFileCodeResult::Failed;
    out->resize(size);
    *key = (flags & AVIIF_KEYFRAME) != 0;
    return OGFileCodeResult::Done;
  }

 private:
  bool Restart(const BITMAPINFOHEADER* input) {
    BITMAPINFOHEADER* in = const_cast<BITMAPINFOHEADER*>(input);
    ICCompressEnd(hic_);
    std::vector<uint8_t> format(format_.size());
    if (ICCompressGetFormat(hic_, in, format.data()) != ICERR_OK) return false;
    const DWORD largest = DWORD(ICCompressGetSize(hic_, in, format.data()));
    if (largest == 0 || ICCompressBegin(hic_, in, format.data()) != ICERR_OK) return false;
    format_ = std::move(format);
    largest_ = largest;
    return true;
  }

  HIC hic_;
  std::vector<uint8_t> table_;  // the input palette the compressor began with
  uint32_t handler_;
  DWORD quality_;
  std::vector<uint8_t> format_;
  DWORD largest_;
  LONG frame_ = 0;
};

// Opens and starts the chosen compressor for the input format; null when
// it cannot take the format (the frames are then stored as they are).
IcmCoder* StartCoder(const AVICOMPRESSOPTIONS& options, const uint8_t* format) {
  const BITMAPINFOHEADER* input = reinterpret_cast<const BITMAPINFOHEADER*>(format);
  HIC hic = ICOpen(ICTYPE_VIDEO, options.fccHandler, ICMODE_COMPRESS);
  if (!hic) return nullptr;
  if (options.lpParms && options.cbParms) ICSetState(hic, options.lpParms, options.cbParms);
  const LRESULT formatBytes = ICCompressGetFormatSize(hic, const_cast<BITMAPINFOHEADER*>(input));
  std::vector<uint8_t> output(formatBytes >= LRESULT(sizeof(BITMAPINFOHEADER)) ? size_t(formatBytes) : 0);
  bool usable = !output.empty() &&
                ICCompressGetFormat(hic, const_cast<BITMAPINFOHEADER*>(input), output.data()) == ICERR_OK;
  BITMAPINFOHEADER* out = reinterpret_cast<BITMAPINFOHEADER*>(output.data());
  const DWORD largest =
      usable ? DWORD(ICCompressGetSize(hic, const_cast<BITMAPINFOHEADER*>(input), out)) : 0;
  usable = usable && largest > 0 && ICCompressBegin(hic, const_cast<BITMAPINFOHEADER*>(input), out) == ICERR_OK;
  if (!usable) {
    ICClose(hic);
    return nullptr;
  }
  return new IcmCoder(hic, options.fccHandler, options.dwQuality, std::move(output), largest);
}

}  // namespace

OGFileChoice OGFileSystemChooseCoder(void* parent, const uint8_t* format, uint32_t formatBytes, uint32_t rate,
                                     uint32_t scale, const char* scratchName, OGFileVideoCoder** coder) {
  *coder = nullptr;
  const BITMAPINFOHEADER* input = reinterpret_cast<const BITMAPINFOHEADER*>(format);
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  bool described = false;
  const bool systemReturned = ZelGuarded([&] {
    ZELAVIInit();
    if (AVIFileOpenA(&file, scratchName, OF_CREATE | OF_WRITE, nullptr) != 0) return;
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = mmioFOURCC('M', 'S', 'V', 'C');
    info.dwScale = scale;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = input->biSizeImage;
    SetRect(&info.rcFrame, 0, 0, input->biWidth, input->biHeight);
    if (AVIFileCreateStreamA(file, &stream, &info) != 0) return;
    described = AVIStreamSetFormat(stream, 0, const_cast<uint8_t*>(format), LONG(formatBytes)) == 0;
  });

  AVICOMPRESSOPTIONS options{};
  options.dwQuality = kPresetQuality;
  LPAVICOMPRESSOPTIONS list[1] = {&options};
  INT_PTR chosen = 0;
  bool chooserReturned = true;
  if (systemReturned && described)
    chooserReturned = ZelGuarded([&] { chosen = AVISaveOptions(static_cast<HWND>(parent), 0, 1, &stream, list); });
  // The scratch file only served the choice box.
  ZelGuarded([&] {
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
  });
  DeleteFileA(scratchName);

  if (!systemReturned) return OGFileChoice::SystemCrashed;
  if (!described) return OGFileChoice::Failed;
  if (!chooserReturned) return OGFileChoice::CoderCrashed;
  OGFileChoice choice = OGFileChoice::Uncompressed;
  if (!chosen) {
    choice = OGFileChoice::Cancelled;
  } else if (options.fccHandler != 0 && options.fccHandler != comptypeDIB) {
    IcmCoder* made = nullptr;
    if (!ZelGuarded([&] { made = StartCoder(options, format); })) {
      choice = OGFileChoice::CoderCrashed;
    } else if (made) {
      *coder = made;
      choice = OGFileChoice::Compressed;
    }
  }
  ZelGuarded([&] { AVISaveOptionsFree(1, list); });
  return choice;
}
