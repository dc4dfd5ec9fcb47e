/*
 * Reads an RLA still in two stages. RLAOpen checks the header, turns the row table into offsets
 * into the scanline data and finds which extra channels are present; RLADecodeFrame then loads
 * that data whole and passes each row to DecodeRow. One position is threaded through a row's
 * planes in file order, because a plane's start is known only from the counts before it. Colour
 * and matte bytes land straight in the output row, while 32-bit channel values are assembled in
 * scratch memory and reduced to greys. The handle owns the open file and the table until RLAClose.
 */
#include "media/formats/rla/rla_reader.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/vexo_memory.h"

namespace {

constexpr int32_t kReadBuffer = 4096;
constexpr char kChannelLetters[] = "ZEOUNRCBIGTVWM";
// Byte planes for the letter at the same position above, so both lists and the RLAChannel bits
// must keep one order. DecodeRow also takes its loop bound from this array's size, which works
// because an entry is one byte.
constexpr uint8_t kChannelPlanes[] = {4, 1, 2, 8, 4, 4, 1, 3, 2, 3, 3, 8, 3, 2};
constexpr uint32_t kProgramAt = 400;
constexpr uint32_t kProgramSize = 64;

uint32_t Big16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
int32_t BigSigned16(const uint8_t* p) { return int16_t(uint16_t(Big16(p))); }
uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }

// Gathers the letters after the first '(' of the program text into a bit set. "(ZU)" gives bits 0
// and 3, so 9; characters that are not channel letters, such as ')', add nothing.
uint32_t ChannelBits(const uint8_t* header) {
  const char* text = reinterpret_cast<const char*>(header + kProgramAt);
  uint32_t i = 0;
  while (i < kProgramSize && text[i] != 0 && text[i] != '(') ++i;
  uint32_t bits = 0;
  for (++i; i < kProgramSize && text[i] != 0; ++i)
    for (uint32_t n = 0; kChannelLetters[n] != 0; ++n)
      if (text[i] == kChannelLetters[n]) bits |= 1u << n;
  return bits;
}

// Where the grey images of the extra channels go, counted in images.
struct Layout {
  uint32_t images;
  uint32_t zImage, vImage, uImage;  // byte 3 of these images
};
// Image 0 is the colour image. With Z, V and U present the greys go to images 1, 2 and 3; without
// Z, V and U move down to 1 and 2. Normals need images 1 to 3, which also has room for all the
// others, hence 4.
Layout LayoutOf(uint32_t bits) {
  const bool z = bits & kRLAChannelZ, u = bits & kRLAChannelU, n = bits & kRLAChannelN;
  Layout l{};
  l.zImage = 1;
  l.vImage = z ? 2 : 1;
  l.uImage = l.vImage + 1;
  l.images = n ? 4 : u ? l.uImage + 1 : z ? 2 : 1;
  return l;
}

// The scanline data of one image; reads past its end find nothing.
struct Block {
  const uint8_t* data;
  uint64_t size;
};

// Decodes one byte plane at `at` into `width` bytes `step` apart; returns
// where the next plane starts, which the plane's own count decides.
uint64_t DecodePlane(const Block& block, uint64_t at, uint32_t width, uint8_t* out, uint32_t step) {
  // Too little is left for a count, so the end is returned and the planes after this one find
  // nothing either.
  if (at >= block.size || block.size - at < 2) return block.size;
  const uint32_t count = Big16(block.data + at);
  uint64_t p = at + 2;
  const uint64_t end = block.size - p < count ? block.size : p + count;
  uint32_t x = 0;
  while (x < width && p < end) {
    // A negative control byte -n is followed by n literal bytes; c from 0 up repeats the next byte
    // c + 1 times. The data FE 10 20 02 30 yields 10 20 30 30 30. Pixels the plane doesn't reach
    // are left untouched.
    const int32_t c = int8_t(block.data[p++]);
    if (c < 0) {
      for (int32_t i = 0; i < -c && p < end && x < width; ++i, ++x) out[uint64_t(x) * step] = block.data[p++];
    } else {
      if (p >= end) break;
      const uint8_t v = block.data[p++];
      for (int32_t i = 0; i <= c && x < width; ++i, ++x) out[uint64_t(x) * step] = v;
    }
  }
  // Follows the stated count, not p, so a row that fills early doesn't put the next plane out of
  // step. The result may lie past the data; the next call's first test catches that.
  return at + 2 + count;
}

// Big-endian 32-bit values from four planes, most significant first.
uint64_t DecodeWords(const Block& block, uint64_t at, uint32_t width, uint8_t* planes, uint32_t* words) {
  for (uint32_t k = 0; k < 4; ++k) at = DecodePlane(block, at, width, planes + uint64_t(k) * width, 1);
  for (uint32_t x = 0; x < width; ++x)
    words[x] = uint32_t(planes[x]) << 24 | uint32_t(planes[width + x]) << 16 | uint32_t(planes[2 * width + x]) << 8 |
               planes[3 * width + x];
  return at;
}

// Reinterprets the bits without converting the value: 0x3F800000 becomes 1.0.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Depth 0 and nearer shows black, -1000 and farther white.
uint8_t DepthGrey(float z) {
  if (!(z < 0)) return 0;  // NaN too
  if (z <= -1000) return 255;
  // Rounds to nearest: -500 gives 127.5 + 0.5, so 128.
  return uint8_t(-z * 255.0f / 1000.0f + 0.5f);
}

uint8_t UnitGrey(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

struct RowContext {
  const Block& block;
  uint32_t width;
  uint8_t* row;       // output row, 4 bytes a pixel
  uint8_t* planes;    // 4 x width scratch bytes
  uint32_t* words;    // width scratch values
  // Images lie side by side in one output row. At width 100, byte 3 of image 2 starts at offset 2
  // * 100 * 4 + 3 = 803, and the next pixel's is 4 further on.
  uint8_t* Byte(uint32_t image, uint32_t byte) const { return row + (uint64_t(image) * width) * 4 + byte; }
};

void DecodeRow(const RowContext& c, uint64_t at, uint32_t matte, uint32_t channelBits) {
  const Layout layout = LayoutOf(channelBits);
  for (uint32_t k = 0; k < 3; ++k) at = DecodePlane(c.block, at, c.width, c.Byte(0, k), 4);
  if (matte) at = DecodePlane(c.block, at, c.width, c.Byte(0, 3), 4);
  // Bits are visited from low to high because that is the order of the planes in the file. A
  // channel handled out of turn would read another's data.
  for (uint32_t n = 0; n < sizeof kChannelPlanes; ++n) {
    const uint32_t bit = 1u << n;
    if (!(channelBits & bit)) continue;
    if (bit == kRLAChannelZ) {
      at = DecodeWords(c.block, at, c.width, c.planes, c.words);
      uint8_t* out = c.Byte(layout.zImage, 3);
      for (uint32_t x = 0; x < c.width; ++x) out[4 * x] = DepthGrey(AsFloat(c.words[x]));
    } else if (bit == kRLAChannelU) {
      // The file holds U's four planes before V's, though V's image stands to the left of U's.
      for (uint32_t image : {layout.uImage, layout.vImage}) {
        at = DecodeWords(c.block, at, c.width, c.planes, c.words);
        uint8_t* out = c.Byte(image, 3);
        for (uint32_t x = 0; x < c.width; ++x) out[4 * x] = UnitGrey(AsFloat(c.words[x]));
      }
    } else if (bit == kRLAChannelN) {
      at = DecodeWords(c.block, at, c.width, c.planes, c.words);
      for (uint32_t axis = 0; axis < 3; ++axis) {
        // Shifts of 22, 12 and 2 keep the top 8 bits of three 10-bit fields. 0x3FF00000 gives 255
        // on the first axis and 0 on the others.
        const uint32_t shift = 22 - 10 * axis;
        uint8_t* out = c.Byte(1 + axis, 0);
        for (uint32_t x = 0; x < c.width; ++x) {
          const uint8_t grey = uint8_t(c.words[x] >> shift);
          // Byte 3 is left alone, as it may hold the depth, V or U grey of the same image.
          out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = grey;
        }
      }
    } else {
      // Kept in the file, not shown: skipping each plane by its count is
      // all that decoding and dropping it would do.
      for (uint32_t k = 0; k < kChannelPlanes[n]; ++k) {
        if (at >= c.block.size || c.block.size - at < 2) break;
        at += 2 + Big16(c.block.data + at);
      }
    }
  }
}

// Closes the file on each refused open, and returns null so that RLAOpen can return the call
// directly. h is null until the record exists.
RLAHandle Refuse(ZELFileHandle* file, RLAHandle h) {
  if (h) {
    MemFreeAligned(h->table);
    MemFreeAligned(h);
  }
  ZELFileClose(file);
  return nullptr;
}

}  // namespace

RLAHandle RLAOpen(const char* name) {
  if (!name) return nullptr;
  ZELFileHandle* file = ZELFileOpen(kReadBuffer, name, kZELFileOpenRead);
  if (!file) return nullptr;
  uint8_t header[kRLAHeaderSize];
  if (ZELFileGet(file, header, kRLAHeaderSize) != kRLAHeaderSize) return Refuse(file, nullptr);
  const int32_t left = BigSigned16(header + 8), right = BigSigned16(header + 10);
  const int32_t bottom = BigSigned16(header + 12), top = BigSigned16(header + 14);
  // Bounds are inclusive and may run either way: 0 to 639 or 639 to 0 is 640 pixels.
  const uint32_t width = uint32_t(right >= left ? right - left : left - right) + 1;
  const uint32_t height = uint32_t(bottom >= top ? bottom - top : top - bottom) + 1;
  const uint32_t revision = Big16(header + 26);
  if (width > kRLAMaxSide || height > kRLAMaxSide || Big16(header + 20) != 3 || Big16(header + 658) != 8 ||
      Big16(header + 662) != 8 || (revision != 0xFFFE && revision != 0xFFFD))
    return Refuse(file, nullptr);
  const uint64_t dataStart = kRLAHeaderSize + 4ull * height;
  const uint64_t fileSize = ZELFileSize(file);
  // The upper limit lets the data size fit the 32-bit size that RLADecodeFrame allocates and
  // reads.
  if (fileSize == kZELFileUnknown || fileSize < dataStart || fileSize - dataStart > 0xFFFFFF00u)
    return Refuse(file, nullptr);

  auto* h = static_cast<RLAHandle>(MemAllocAligned(sizeof(RLAHandleRecord)));
  if (!h) return Refuse(file, nullptr);
  std::memset(h, 0, sizeof *h);
  h->table = static_cast<uint32_t*>(MemAllocAligned(4 * height));
  uint8_t* raw = static_cast<uint8_t*>(MemAllocAligned(4 * height));
  const bool tableRead = h->table && raw && ZELFileGet(file, raw, 4 * height) == 4 * height;
  if (tableRead)
    for (uint32_t r = 0; r < height; ++r) {
      // Entries before the data wrap to values no row can have: such rows stay black.
      const uint32_t entry = Big32(raw + 4 * r) - uint32_t(dataStart);
      // When bottom is less than top the file's rows are turned over: of 480 rows, entry 0 goes to
      // table row 479.
      h->table[bottom < top ? height - 1 - r : r] = entry;
    }
  MemFreeAligned(raw);
  if (!tableRead) return Refuse(file, h);

  h->width = width;
  h->height = height;
  h->channelBits = ChannelBits(header);
  h->outputWidth = LayoutOf(h->channelBits).images * width;
  h->matte = Big16(header + 22) != 0;
  // From here the handle owns the file; the refusals above closed it themselves.
  h->file = file;
  h->fileSize = fileSize;
  h->dataStart = dataStart;
  h->dataSize = fileSize - dataStart;
  return h;
}

void RLADecodeFrame(uint32_t* pixels, int32_t pitch, RLAHandle h) {
  if (!h || !pixels) return;
  const uint32_t blockSize = uint32_t(h->dataSize);
  uint8_t* data = static_cast<uint8_t*>(MemAllocAligned(blockSize > 0 ? blockSize : 1));
  // Eight bytes a pixel: the first half holds four byte planes, the second the 32-bit words built
  // from them.
  uint8_t* scratch = static_cast<uint8_t*>(MemAllocAligned(h->width * 8));
  if (!data || !scratch) {
    MemFreeAligned(data);
    MemFreeAligned(scratch);
    return;
  }
  // Each call seeks and reads again, so a handle can be decoded more than once.
  ZELFileSetPos(h->file, h->dataStart);
  const uint32_t got = blockSize > 0 ? ZELFileGet(h->file, data, blockSize) : 0;
  // The size is what was actually read, so after a short read the rows that start beyond it stay
  // black.
  const Block block{data, got};
  auto* base = reinterpret_cast<uint8_t*>(pixels);
  for (uint32_t r = 0; r < h->height; ++r) {
    uint8_t* row = base + int64_t(r) * pitch;
    // Clears all images first, since planes may stop short and some bytes, such as byte 3 without
    // a matte, are never written.
    std::memset(row, 0, uint64_t(h->outputWidth) * 4);
    const uint32_t at = h->table[r];
    if (at >= block.size) continue;
    const RowContext context{block, h->width, row, scratch, reinterpret_cast<uint32_t*>(scratch + h->width * 4)};
    DecodeRow(context, at, h->matte, h->channelBits);
  }
  MemFreeAligned(data);
  MemFreeAligned(scratch);
}

void RLAClose(RLAHandle h) {
  if (!h) return;
  ZELFileClose(h->file);
  MemFreeAligned(h->table);
  MemFreeAligned(h);
}
