// The buffered file layer against the real bytes of its files and against
// a plain in-memory model of a bit-addressed file.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "util/zel_file.h"
#include "util/zel_file_test_seams.h"

namespace {

namespace fs = std::filesystem;

// Checks a buffered file layer that reads and writes at bit positions, using real files in a
// scratch folder. Written data may stay in the handle's buffer until a flush, a move or the close,
// so the tests close the handle before they compare the file's bytes. Fixed cases pin the bit
// order, buffer sizes, positions, text lines and failed writes. The last test sends random
// operations to the layer and to Model, a simple file in memory, and compares the two after each
// step. The suite names are aliases of this one fixture.
class ZELFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return scratch_.Path(name); }

  ScratchFolder scratch_;
};

using ZELFileBits = ZELFileTest;
using ZELFileBuffers = ZELFileTest;
using ZELFileText = ZELFileTest;
using ZELFileWriteErrors = ZELFileTest;
using ZELFileModel = ZELFileTest;

// ---------------------------------------------------------------- bit layout

struct BitOp {
  enum Kind { Bits, Byte } kind;
  uint32_t value;
  // Used by Bits entries; Byte entries write 8 bits whatever stands here, and the table gives them
  // 0.
  uint32_t count;
};

struct LayoutCase {
  const char* what;
  std::vector<BitOp> ops;
  // The whole file after the close, including the zero bits that fill the last byte.
  std::vector<uint8_t> bytes;
};

// Follows "a bit, then a byte": the 1 takes bit 0, the low seven bits of 0xFF take bits 1 to 7,
// and the last bit lands in bit 0 of the next byte, giving 0xFF, 0x01. A count of 32 writes the
// whole value, while 33 acts as 1.
TEST_F(ZELFileBits, WritesLeastSignificantBitFirst) {
  const LayoutCase cases[] = {
      {"bits 1,0,1", {{BitOp::Bits, 1, 1}, {BitOp::Bits, 0, 1}, {BitOp::Bits, 1, 1}}, {0x05}},
      {"nine ones", {{BitOp::Bits, 0x1FF, 9}}, {0xFF, 0x01}},
      {"a bit, then a byte", {{BitOp::Bits, 1, 1}, {BitOp::Byte, 0xFF, 0}}, {0xFF, 0x01}},
      // 101 and 11111 fill byte 0; 11, then 0xAB from bit 0, then six zeros.
      {"mixed fields",
       {{BitOp::Bits, 5, 3}, {BitOp::Bits, 0x1F, 5}, {BitOp::Bits, 3, 2}, {BitOp::Bits, 0xAB, 8}, {BitOp::Bits, 0, 6}},
       {0xFD, 0xAF, 0x02}},
      {"32 bits", {{BitOp::Bits, 0x12345678, 32}}, {0x78, 0x56, 0x34, 0x12}},
      {"24 bits after 4", {{BitOp::Bits, 0xF, 4}, {BitOp::Bits, 0x123456, 24}}, {0x6F, 0x45, 0x23, 0x01}},
      {"count 33 is 1 bit", {{BitOp::Bits, 0xFFFFFFFF, 33}}, {0x01}},
      {"count 0 writes nothing", {{BitOp::Bits, 0xFF, 0}}, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Path("layout.bin");
    // All cases use the same name, so Create must empty an existing file. The last case writes
    // nothing and expects an empty file although the case before left one byte.
    ZELFileHandle* h = ZELFileCreate(0, name.c_str());
    ASSERT_NE(h, nullptr);
    for (const BitOp& op : c.ops) {
      if (op.kind == BitOp::Bits) {
        ZELFilePutBits(h, op.value, op.count);
      } else {
        ZELFilePut8(h, op.value);
      }
    }
    // The close writes out the byte that is still partly filled, and returns 1 when all went well.
    EXPECT_EQ(ZELFileClose(h), 1);
    EXPECT_EQ(ReadWholeFile(name), c.bytes);
  }
}

TEST_F(ZELFileBits, FieldsOfEveryWidthReadBackAcrossBufferBoundaries) {
  for (int32_t bufferSize : {0, -8192}) {
    SCOPED_TRACE(bufferSize);
    // A fixed seed for each buffer size, so a failing run can be repeated exactly.
    std::mt19937 rng(7 + bufferSize);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    std::string name = Path("fields.bin");
    ZELFileHandle* h = ZELFileCreate(bufferSize, name.c_str());
    ASSERT_NE(h, nullptr);
    uint64_t bits = 0;
    // Runs to at least 196,608 bits, which is 24,576 bytes or three buffers of 8192, so fields
    // cross several refills.
    while (bits < 3 * 8192 * 8) {
      uint32_t n = 1 + rng() % 32;
      // Masks the value to n bits, because that is all a read can return. Width 32 has its own
      // branch since shifting a 32-bit value by 32 is undefined.
      uint32_t v = static_cast<uint32_t>(rng()) & (n == 32 ? ~0u : ((1u << n) - 1));
      fields.emplace_back(v, n);
      ZELFilePutBits(h, v, n);
      bits += n;
    }
    ASSERT_EQ(ZELFileClose(h), 1);
    // Rounds up to whole bytes: 196,613 bits need 24,577 bytes, the last one holding 5 bits.
    EXPECT_EQ(fs::file_size(name), (bits + 7) / 8);
    h = ZELFileOpen(bufferSize, name.c_str(), kZELFileOpenRead);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < fields.size(); ++i) {
      ASSERT_EQ(ZELFileGetBits(h, fields[i].second), fields[i].first) << "field " << i;
    }
    ZELFileClose(h);
  }
}

TEST_F(ZELFileBits, CountsAndHeldBitsFollowTheRules) {
  std::string name = Path("held.bin");
  WriteWholeFile(name, {0xA5, 0x3C, 0xFF});
  ZELFileHandle* h = ZELFileOpen(0, name.c_str(), kZELFileOpenRead);
  ASSERT_NE(h, nullptr);
  // A count of 0 reads nothing and leaves the position where it was.
  EXPECT_EQ(ZELFileGetBits(h, 0), 0u);
  EXPECT_EQ(ZELFileGetPos(h), 0u);
  EXPECT_EQ(ZELFileGetBits(h, 33), 1u);  // one bit
  // 0xA5 is 10100101 in binary. Bit 1 is 0 and bit 2 is 1, and the first bit read is the lowest of
  // the result, so the value is 2.
  EXPECT_EQ(ZELFileGetBits(h, 2), 2u);   // bits 1-2 of 0xA5
  EXPECT_EQ(ZELFileBitPos(h), 3u);
  EXPECT_EQ(ZELFileGetPos(h), 0u);  // the held byte's position
  // A byte at a bit position is its 8 bits in stream order.
  EXPECT_EQ(ZELFileGet8(h), ((0xA5u >> 3) | (0x3Cu << 5)) & 0xFF);
  // That byte took the five bits left in byte 0 and three bits of byte 1, 0x94 in all. The
  // position moves on by one and the bit position is 3 again.
  EXPECT_EQ(ZELFileGetPos(h), 1u);
  ZELFileSetPos(h, 1);  // the current position: bits stay
  EXPECT_EQ(ZELFileBitPos(h), 3u);
  // A move to a different byte drops the held bits, so the next read starts at bit 0.
  ZELFileSetPos(h, 2);
  EXPECT_EQ(ZELFileBitPos(h), 0u);
  EXPECT_EQ(ZELFileGet8(h), 0xFFu);
  ZELFileClose(h);
}

// ---------------------------------------------------------------- buffers and positions

TEST_F(ZELFileBuffers, BufferSizeRules) {
  std::string name = Path("sizes.bin");
  WriteWholeFile(name, std::vector<uint8_t>(100, 7));
  struct Case {
    int32_t size;
    // Only size 0 gets its buffer while the file is opened; the others get it with the first
    // transfer, which the read below brings about.
    bool madeAtOnce;
    // The sign does not change the capacity: 8192 and -8192 both give 8192. The small sizes 100
    // and -1 end at 4096.
    uint32_t capacity;
  } cases[] = {{0, true, 4096}, {-8192, false, 8192}, {8192, false, 8192}, {100, false, 4096}, {-1, false, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ZELFileHandle* h = ZELFileOpen(c.size, name.c_str(), kZELFileOpenRead);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->capacity, c.capacity);
    EXPECT_EQ(h->buffer != nullptr, c.madeAtOnce);
    EXPECT_EQ(ZELFileGet8(h), 7u);
    ASSERT_NE(h->buffer, nullptr);
    // The buffer's address is a multiple of 4096 for each of the sizes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->buffer) % 4096, 0u);
    ZELFileClose(h);
  }
}

TEST_F(ZELFileBuffers, OpenRefusals) {
  std::string name = Path("exists.bin");
  WriteWholeFile(name, {1, 2, 3});
  EXPECT_EQ(ZELFileOpen(0, name.c_str(), 252), nullptr);
  EXPECT_EQ(ZELFileOpen(0, name.c_str(), 0), nullptr);
  // The refused modes must also leave the existing file as it was.
  EXPECT_EQ(ReadWholeFile(name), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ZELFileOpen(0, nullptr, kZELFileOpenRead), nullptr);
  EXPECT_EQ(ZELFileCreate(0, nullptr), nullptr);
  EXPECT_EQ(ZELFileOpen(0, Path("missing.bin").c_str(), kZELFileOpenRead), nullptr);
  // A name longer than the handle's field is refused, not cut.
  std::string longName = Path(std::string(300, 'n').c_str());
  EXPECT_EQ(ZELFileCreate(0, longName.c_str()), nullptr);
  // As many characters as the name field has bytes, which leaves no room for the closing zero.
  std::string exact(kZELFileNameSize, 'x');
  EXPECT_EQ(ZELFileOpen(0, exact.c_str(), kZELFileOpenRead), nullptr);
  // The null handle answers as a closed file.
  EXPECT_EQ(ZELFileGetPos(nullptr), 0u);
  EXPECT_EQ(ZELFileAtEnd(nullptr), 1);
  EXPECT_EQ(ZELFileClose(nullptr), 0);
}

TEST_F(ZELFileBuffers, TransfersAcrossBoundariesMatchTheFile) {
  std::string name = Path("cross.bin");
  // Three buffers of 4096 and a tail of 123 bytes, so the last refill comes up short.
  std::vector<uint8_t> data(3 * 4096 + 123);
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  WriteWholeFile(name, data);
  ZELFileHandle* h = ZELFileOpen(0, name.c_str(), kZELFileOpenReadWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ZELFileSize(h), data.size());
  // Values straddling the first boundary.
  ZELFileSetPos(h, 4094);
  // The top byte is widened to uint32_t before the shift, because a byte of 0x80 or more moved up
  // by 24 does not fit an int.
  EXPECT_EQ(ZELFileGet32(h), data[4094] | data[4095] << 8 | data[4096] << 16 | uint32_t{data[4097]} << 24);
  EXPECT_EQ(ZELFileGetPos(h), 4098u);
  // The refill began at the place asked for.
  EXPECT_TRUE(ZELFileIsInBuffer(h, 4094));
  EXPECT_TRUE(ZELFileIsInBuffer(h, 4097));
  EXPECT_FALSE(ZELFileIsInBuffer(h, 4093));
  // A buffer of 4096 bytes that starts at 4094 ends with 8189, so 8190 is the first place outside
  // it.
  EXPECT_FALSE(ZELFileIsInBuffer(h, 4094 + 4096));
  // A block read larger than the buffer.
  std::vector<uint8_t> got(5000);
  ZELFileSetPos(h, 10);
  EXPECT_EQ(ZELFileGet(h, got.data(), 5000), 5000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 10));
  // Overwrite across the second boundary, then read around it.
  ZELFileSetPos(h, 8190);
  ZELFilePut16(h, 0xBEEF);
  ZELFilePut32(h, 0x01020304);
  // Repeats the two writes in the expected data, lowest byte first, so that the comparison after
  // the close covers the overwritten bytes and all the others.
  data[8190] = 0xEF;
  data[8191] = 0xBE;
  data[8192] = 0x04;
  data[8193] = 0x03;
  data[8194] = 0x02;
  data[8195] = 0x01;
  EXPECT_EQ(ZELFileGetPos(h), 8196u);
  ZELFileSetPos(h, 8188);
  // Reads two old bytes and the two just written, so the new data must be visible before the
  // close.
  EXPECT_EQ(ZELFileGet32(h), data[8188] | data[8189] << 8 | 0xEFu << 16 | 0xBEu << 24);
  // Past the end: reads come short.
  ZELFileSetPos(h, data.size() - 2);
  // Two bytes are left before the end, so a request for 10 returns 2, and the handle then stands
  // at the end.
  EXPECT_EQ(ZELFileGet(h, got.data(), 10), 2u);
  EXPECT_TRUE(ZELFileAtEnd(h));
  ASSERT_EQ(ZELFileClose(h), 1);
  EXPECT_EQ(ReadWholeFile(name), data);
}

TEST_F(ZELFileBuffers, SizeAndEndWhileWriting) {
  std::string name = Path("size.bin");
  ZELFileHandle* h = ZELFileCreate(0, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(ZELFileAtEnd(h));
  EXPECT_EQ(ZELFileSize(h), 0u);
  std::vector<uint8_t> block(4096, 0x11);
  ZELFilePut(h, block.data(), 4096);  // the buffer is exactly full
  EXPECT_TRUE(ZELFileAtEnd(h));
  EXPECT_EQ(ZELFileSize(h), 4096u);
  ZELFilePut(h, block.data(), 100);
  EXPECT_EQ(ZELFileSize(h), 4196u);  // bytes still in the buffer count
  ZELFileSetPos(h, 0);
  EXPECT_EQ(ZELFileSize(h), 4196u);
  EXPECT_FALSE(ZELFileAtEnd(h));
  // A place past the end adds nothing until something is written there.
  ZELFileSetPos(h, 5000);
  ZELFileSetPos(h, 0);
  EXPECT_EQ(ZELFileSize(h), 4196u);
  ZELFileClose(h);
  // The visit to 5000 left no trace in the file, because nothing was written there.
  EXPECT_EQ(fs::file_size(name), 4196u);
}

TEST_F(ZELFileBuffers, AlignMovesOrPads) {
  struct Case {
    uint32_t fileSize;
    uint64_t expectPos;
    uint64_t expectSize;
  } cases[] = {{24, 32, 32}, {40, 32, 40}};
  // Both cases align 20 to 16 and arrive at 32. In the 24-byte file that lies past the end, so
  // bytes 24 to 31 are added as zeros; in the 40-byte file it is just a move.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileSize);
    std::string name = Path("align.bin");
    WriteWholeFile(name, std::vector<uint8_t>(c.fileSize, 0xEE));
    ZELFileHandle* h = ZELFileOpen(0, name.c_str(), kZELFileOpenReadWrite);
    ASSERT_NE(h, nullptr);
    ZELFileSetPos(h, 20);
    ZELFileAlign(h, 16);
    EXPECT_EQ(ZELFileGetPos(h), c.expectPos);
    ZELFileClose(h);
    std::vector<uint8_t> bytes = ReadWholeFile(name);
    ASSERT_EQ(bytes.size(), c.expectSize);
    for (uint32_t i = c.fileSize; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
  }
}

TEST_F(ZELFileBuffers, PositionsPastFourGigabytes) {
  std::string name = Path("sparse.bin");
  ZELFileHandle* h = ZELFileCreate(0, name.c_str());
  ASSERT_NE(h, nullptr);
  // Needs more than 32 bits: a position cut to 32 bits would land at 0x40000FFA.
  const uint64_t far = (5ull << 30) + 4090;  // straddles a buffer boundary
  ZELFileSetPos(h, far);
  if (ZELFileGetPos(h) != far) {
    // Closes the handle before the skip, since GTEST_SKIP leaves the test at once.
    ZELFileClose(h);
    GTEST_SKIP() << "no sparse files here";
  }
  for (uint32_t i = 0; i < 16; ++i) ZELFilePut8(h, 0xA0 + i);
  ZELFilePutBits(h, 0x5, 3);
  // The three bits are still held in an unfinished byte, so they do not count yet. The close
  // writes that byte, and the file then has 17 bytes from far on.
  EXPECT_EQ(ZELFileSize(h), far + 16);
  if (ZELFileClose(h) != 1) GTEST_SKIP() << "the file system refused a sparse file";
  ASSERT_EQ(fs::file_size(name), far + 17);
  h = ZELFileOpen(-8192, name.c_str(), kZELFileOpenRead);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ZELFileSize(h), far + 17);
  ZELFileSetPos(h, far - 2);
  // The two bytes before far were skipped over and not written, and they read as zeros.
  EXPECT_EQ(ZELFileGet16(h), 0u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ZELFileGet8(h), 0xA0 + i);
  EXPECT_EQ(ZELFileGetBits(h, 3), 5u);
  EXPECT_EQ(ZELFileGetPos(h), far + 16);
  ZELFileClose(h);
  // Looks at the place through a standard stream, so an error that the layer makes alike in
  // writing and reading would still show.
  std::ifstream in(name, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(far));
  EXPECT_EQ(in.get(), 0xA0);
}

// ---------------------------------------------------------------- text, names, times

TEST_F(ZELFileText, GetLineCases) {
  struct Case {
    std::string bytes;
    // The size counts the closing zero: size 2 returns "ab" as "a" and "b", and the line end left
    // over gives an empty line. Size 1 has room for the zero alone.
    uint32_t size;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\n", 10, {"ab"}},
      {"ab\r\n", 2, {"a", "b", ""}},
      {"one\ntwo", 10, {"one", "two"}},
      {"\r\n\r\nx", 10, {"", "", "x"}},
      {"abc", 1, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string name = Path("lines.txt");
    WriteWholeFile(name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    ZELFileHandle* h = ZELFileOpen(0, name.c_str(), kZELFileOpenRead);
    ASSERT_NE(h, nullptr);
    for (const std::string& expect : c.lines) {
      char line[16];
      // Fills the array with marks, so the closing zero that the comparison relies on must come
      // from the call.
      memset(line, '#', sizeof(line));
      EXPECT_EQ(ZELFileGetLine(h, line, c.size), line);
      EXPECT_EQ(std::string(line), expect);
    }
    // A size of 0 stores nothing at all.
    char guard = '#';
    ZELFileGetLine(h, &guard, 0);
    EXPECT_EQ(guard, '#');
    ZELFileClose(h);
  }
}

TEST_F(ZELFileText, NamesTimesEraseAndRename) {
  std::string a = Path("a.bin");
  std::string b = Path("b.bin");
  ZELFileHandle* h = ZELFileCreate(0, a.c_str());
  ASSERT_NE(h, nullptr);
  ZELFilePut32(h, 1);
  char name[kZELFileNameSize];
  // The name is copied into the caller's array and that array's text is also the result, so both
  // are compared.
  EXPECT_STREQ(ZELFileGetName(h, name), a.c_str());
  EXPECT_STREQ(name, a.c_str());
  const uint32_t high = 0x01D00000;  // some day in 2014
  ZELFileSetTime(h, high);
  EXPECT_EQ(ZELFileGetTime(h), high);
  ZELFileClose(h);
  EXPECT_EQ(fs::file_size(a), 4u);

  // The new name comes first and the old one second. Rename and Erase return 0 for success, the
  // reverse of ZELFileClose, which returns 1.
  EXPECT_EQ(ZELFileRename(b.c_str(), a.c_str()), 0);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(a));
  // The same call again fails, because the old name no longer exists.
  EXPECT_EQ(ZELFileRename(b.c_str(), a.c_str()), 1);
  EXPECT_EQ(ZELFileErase(b.c_str()), 0);
  EXPECT_EQ(ZELFileErase(b.c_str()), 1);
}

TEST_F(ZELFileText, LogStringAppends) {
  std::string log = Path("run.log");
  LogString(log.c_str(), "first ");
  LogString(log.c_str(), "second");
  std::vector<uint8_t> bytes = ReadWholeFile(log);
  // The first call creates the file and the second adds to its end; no space or line end is put
  // between the texts.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first second");
  LogString(Path("no/such/folder.log").c_str(), "x");  // nothing happens
}

// ---------------------------------------------------------------- short writes

// The system's operations with a budget of bytes that may still be written.
struct ShortDisk {
  // Static, because the operations table holds plain function pointers and Write has no other way
  // to reach the test's number.
  static inline uint64_t budget = 0;
  static int64_t Write(void* file, const void* src, uint32_t count) {
    // The budget is cut to 32 bits only where it is not larger than count, so nothing is lost.
    // With 10 bytes left, a write of 100 stores 10 and the next one returns 0.
    uint32_t n = count < budget ? count : static_cast<uint32_t>(budget);
    budget -= n;
    if (n == 0) return 0;
    // Must go to the system's own table, not to the replaced one, or Write would call itself
    // without end.
    return ZELFileSystemOps()->write(file, src, n);
  }
  static const ZELFileSysOps* Ops() {
    static ZELFileSysOps ops = [] {
      // Copies the system's table and replaces just the write, so opening, reading and moving work
      // as usual.
      ZELFileSysOps o = *ZELFileSystemOps();
      o.write = Write;
      return o;
    }();
    return &ops;
  }
};

TEST_F(ZELFileWriteErrors, EveryShortWriteMarksTheHandle) {
  struct Case {
    const char* what;
    uint64_t budget;
    void (*run)(ZELFileHandle*);
  } cases[] = {
      {"direct write of a large block", 1000,
       [](ZELFileHandle* h) {
         std::vector<uint8_t> big(10000, 1);
         // A block larger than the buffer reports how much really went out, here 1000 of 10,000
         // bytes.
         EXPECT_EQ(ZELFilePut(h, big.data(), 10000), 1000u);
       }},
      {"buffer written out by a later write", 4000,
       [](ZELFileHandle* h) {
         // 5000 bytes are more than the 4096-byte buffer holds, so it must be written out on the
         // way, and 4000 of its bytes fit.
         for (int i = 0; i < 5000; ++i) ZELFilePut8(h, i);
       }},
      {"flush at close", 10,
       [](ZELFileHandle* h) {
         for (int i = 0; i < 100; ++i) ZELFilePut8(h, i);
       }},
      {"flush before a header rewrite", 10,
       [](ZELFileHandle* h) {
         for (int i = 0; i < 100; ++i) ZELFilePut8(h, i);
         ZELFileSetPos(h, 0);
         // Moving back to the start writes out the buffer, so the error is known before the close
         // and a caller could still leave the header alone.
         EXPECT_EQ(ZELFileWriteError(h), 1u);
       }},
      {"committed flush", 0,
       [](ZELFileHandle* h) {
         // One held bit is enough: the flush has to write its byte, and a budget of 0 refuses it.
         ZELFilePutBits(h, 1, 1);
         ZELFileFlush(h, 1);
         EXPECT_EQ(ZELFileWriteError(h), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const ScopedSeam disk(ZELFileSetSysOpsForTest, ShortDisk::Ops());
      // Without a limit until the handle exists, so that the case's budget is spent on its own
      // writes alone.
      ShortDisk::budget = ~0ull;
      ZELFileHandle* h = ZELFileCreate(0, Path("full.bin").c_str());
      ASSERT_NE(h, nullptr);
      ShortDisk::budget = c.budget;
      c.run(h);
      // An error marked earlier must still make the close return 0, even if nothing is left to
      // write.
      EXPECT_EQ(ZELFileClose(h), 0);
    }
    // The bytes that did fit stay in the file, and their number is exactly the budget.
    EXPECT_EQ(fs::file_size(Path("full.bin")), c.budget);
  }
  // With room enough nothing is marked.
  const ScopedSeam disk(ZELFileSetSysOpsForTest, ShortDisk::Ops());
  // Exactly as many bytes as will be written: using up the room to the last byte is not an error.
  ShortDisk::budget = 100;
  ZELFileHandle* h = ZELFileCreate(0, Path("room.bin").c_str());
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 100; ++i) ZELFilePut8(h, i);
  EXPECT_EQ(ZELFileWriteError(h), 0u);
  EXPECT_EQ(ZELFileClose(h), 1);
}

// ---------------------------------------------------------------- the model

// A file as bytes with a bit cursor. A partly written byte has its other
// bits zero, since the layer completes it with zero bits; a change of
// direction starts again at the byte of the cursor.
struct Model {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  // How many bits of bytes[pos] are already used, from 0 to 7. At 8 the cursor moves to the next
  // byte, so 8 itself is not kept.
  uint32_t bit = 0;
  bool writing = false;

  void Direction(bool write) {
    // Drops the used bits but leaves pos, so after 3 bits read from byte 5 a write starts at bit 0
    // of byte 5.
    if (write != writing && bit != 0) bit = 0;
    writing = write;
  }
  void PutBits(uint64_t value, uint32_t n) {
    Direction(true);
    for (uint32_t i = 0; i < n; ++i) {
      if (bit == 0) {
        // Writing past the end fills the gap with zeros, as the file does.
        if (bytes.size() <= pos) bytes.resize(pos + 1, 0);
        // Starting a byte clears all of it. Three bits written over an old 0xFF therefore leave
        // the upper five bits zero and do not keep the old ones.
        bytes[pos] = 0;
      }
      if ((value >> i) & 1) bytes[pos] |= static_cast<uint8_t>(1u << bit);
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
    }
  }
  // Has no check for the end, so the caller must make sure with Readable that n bits are there.
  uint64_t GetBits(uint32_t n) {
    Direction(false);
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      v |= uint64_t{(bytes[pos] >> bit) & 1u} << i;
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
    }
    return v;
  }
  void PutBytes(const uint8_t* data, size_t n) {
    Direction(true);
    // Tested after Direction, which may just have set bit to 0. At a bit position each byte is
    // spread over two, so the block goes through PutBits.
    if (bit != 0) {
      for (size_t i = 0; i < n; ++i) PutBits(data[i], 8);
      return;
    }
    if (bytes.size() < pos + n) bytes.resize(pos + n, 0);
    std::copy(data, data + n, bytes.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += n;
  }
  std::vector<uint8_t> GetBytes(size_t n) {
    Direction(false);
    std::vector<uint8_t> out(n);
    // Like GetBits this does not check the end; the bytes must be there before the call.
    if (bit != 0) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(GetBits(8));
      return out;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n),
              out.begin());
    pos += n;
    return out;
  }
  // Bits readable from the cursor after the change to reading.
  uint64_t Readable() const {
    // A read after a write starts at bit 0 of the byte, so the used bits do not count against it.
    uint32_t b = writing ? 0 : bit;
    uint64_t at = pos * 8 + b;
    // A cursor past the end gives 0; the plain subtraction of unsigned values would wrap to a huge
    // number.
    return bytes.size() * 8 > at ? bytes.size() * 8 - at : 0;
  }
  void ByteAlign() {
    if (bit != 0) {
      bit = 0;
      ++pos;
    }
  }
  void SetPos(uint64_t to) {
    // A move to the current byte keeps the bit position, as CountsAndHeldBitsFollowTheRules
    // expects of the layer.
    if (to == pos) return;
    pos = to;
    bit = 0;
  }
  void Align(uint32_t a) {
    ByteAlign();
    if (pos % a == 0) return;
    // Rounds up to a multiple of a: 20 with 16 gives 35 / 16 * 16 = 32. A target inside the file
    // is just a move; one past its end adds zeros.
    uint64_t target = (pos + a - 1) / a * a;
    if (target <= bytes.size()) {
      pos = target;
      return;
    }
    bytes.resize(target, 0);
    pos = target;
    writing = true;
  }
};

// Does each random operation on the handle and on the model, then compares results, position and
// size. The same arguments repeat the same run, because all choices come from the seeded
// generator.
void RunModel(const std::string& name, int32_t bufferSize, bool create, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "buffer " << bufferSize << " create " << create << " seed " << seed);
  std::mt19937 rng(seed);
  Model m;
  if (!create) {
    // At least 24,576 bytes, three times the largest buffer used, so reads can cross several
    // refills.
    m.bytes.resize(3 * 8192 + rng() % 5000);
    for (auto& b : m.bytes) b = static_cast<uint8_t>(rng());
    // The starting file is written without the layer. The stream closes at the end of this block,
    // before the layer opens the file.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
  }
  ZELFileHandle* h =
      create ? ZELFileCreate(bufferSize, name.c_str()) : ZELFileOpen(bufferSize, name.c_str(), kZELFileOpenReadWrite);
  ASSERT_NE(h, nullptr);
  m.writing = create;
  const uint32_t capacity = h->capacity;
  // Prefers lengths where the buffer handling changes: a few bytes, from 8 below to 7 above one
  // buffer, more than two buffers, or anything up to one buffer.
  auto blockLength = [&] {
    switch (rng() % 4) {
      case 0: return 1 + rng() % 16;
      case 1: return capacity - 8 + rng() % 16;  // about one buffer
      case 2: return 2 * capacity + rng() % 100;
      default: return 1 + rng() % capacity;
    }
  };
  std::vector<std::string> recent;  // the last operations, for the failure text
  auto note = [&](std::string what) {
    if (recent.size() == 12) recent.erase(recent.begin());
    recent.push_back(std::move(what) + " -> pos " + std::to_string(m.pos) + " bit " + std::to_string(m.bit));
  };
  for (int step = 0; step < 3000; ++step) {
    // The assertions evaluate the streamed text only when they fail, so the history costs nothing
    // in a good step.
    auto history = [&] {
      std::string text = "step " + std::to_string(step);
      for (const std::string& r : recent) text += "\n  " + r;
      return text;
    };
    // Values 13 to 15 do nothing, and the operations with two case labels come up twice as often
    // as the others.
    uint32_t op = rng() % 16;
    uint64_t before = m.pos;
    switch (op) {
      case 0:
      case 1: {
        uint32_t n = 1 + rng() % 32;
        // Not masked to n bits, so the layer must ignore the higher bits by itself.
        uint32_t v = static_cast<uint32_t>(rng());
        ZELFilePutBits(h, v, n);
        m.PutBits(v, n);
        break;
      }
      case 2: {
        uint32_t size = 1u << (rng() % 3);
        uint32_t v = static_cast<uint32_t>(rng());
        if (size == 1) ZELFilePut8(h, v);
        if (size == 2) ZELFilePut16(h, v);
        if (size == 4) ZELFilePut32(h, v);
        m.PutBits(v, size * 8);
        break;
      }
      case 3: {
        std::vector<uint8_t> block(blockLength());
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(ZELFilePut(h, block.data(), static_cast<uint32_t>(block.size())), block.size());
        m.PutBytes(block.data(), block.size());
        break;
      }
      case 4:
      case 5: {
        uint32_t n = 1 + rng() % 32;
        // Skips the read when too few bits are left, since the model cannot read past its end.
        if (m.Readable() < n) break;
        ASSERT_EQ(ZELFileGetBits(h, n), m.GetBits(n)) << history();
        break;
      }
      case 6: {
        uint32_t size = 1u << (rng() % 3);
        if (m.Readable() < size * 8) break;
        uint32_t got = size == 1 ? ZELFileGet8(h) : size == 2 ? ZELFileGet16(h) : ZELFileGet32(h);
        ASSERT_EQ(got, m.GetBits(size * 8)) << history();
        break;
      }
      case 7: {
        uint32_t length = blockLength();
        if (m.Readable() < uint64_t{length} * 8) break;
        std::vector<uint8_t> block(length);
        ASSERT_EQ(ZELFileGet(h, block.data(), length), length);
        ASSERT_TRUE(block == m.GetBytes(length)) << history();
        break;
      }
      case 8:
      case 9: {
        // Near the current place, near a boundary, or anywhere (also a
        // little past the end).
        uint64_t to;
        switch (rng() % 3) {
          // Goes from 4 before to 4 after the current byte. Below 4 nothing is subtracted, because
          // the unsigned position would wrap: from 2 the targets are 2 to 10. Hitting the current
          // byte tests that held bits stay.
          case 0: to = m.pos + rng() % 9 - (m.pos >= 4 ? 4 : 0); break;
          case 1: to = (rng() % 4) * capacity + rng() % 9 - 4 + 4; break;
          default: to = rng() % (m.bytes.size() + 64 + 1); break;
        }
        // Past the end a file keeps what lies between as zeros.
        ZELFileSetPos(h, to);
        m.SetPos(to);
        break;
      }
      case 10:
        ZELFileByteAlign(h);
        m.ByteAlign();
        break;
      case 11: {
        static const uint32_t kAlignments[] = {1, 2, 4, 16, 512, 4096};
        uint32_t a = kAlignments[rng() % 6];
        ZELFileAlign(h, a);
        m.Align(a);
        break;
      }
      case 12:
        ZELFileFlush(h, static_cast<int32_t>(rng() % 2));
        // A flush finishes a partly used byte, so the cursor goes on to the next whole byte.
        m.ByteAlign();
        break;
      default:
        break;
    }
    note("op " + std::to_string(op) + " from " + std::to_string(before));
    ASSERT_EQ(ZELFileGetPos(h), m.pos) << history();
    if (!(m.writing && m.bit != 0)) {
      // A partly written byte is not in the size until it goes out, and a
      // place past the end is not either.
      ASSERT_EQ(ZELFileSize(h), m.bytes.size()) << history();
    }
  }
  ASSERT_EQ(ZELFileClose(h), 1);
  std::vector<uint8_t> bytes = ReadWholeFile(name);
  // Trailing gap bytes the model never wrote count only once written.
  ASSERT_EQ(bytes.size(), m.bytes.size());
  // Names the first differing byte and avoids printing two large vectors. The sizes were compared
  // before, which this form of mismatch needs, as it does not check the end of the second range.
  auto differ = std::mismatch(bytes.begin(), bytes.end(), m.bytes.begin());
  ASSERT_TRUE(differ.first == bytes.end()) << "first difference at byte " << (differ.first - bytes.begin());
}

TEST_F(ZELFileModel, RandomTransfersAgreeWithAPlainModel) {
  uint32_t seed = 1;
  // Three buffer sizes, created or opened, three rounds each: 18 runs with seeds 1 to 18. The
  // trace in RunModel names the seed of a failing one.
  for (int32_t bufferSize : {0, -4096, 8192}) {
    for (bool create : {true, false}) {
      for (int round = 0; round < 3; ++round) {
        RunModel(Path("model.bin"), bufferSize, create, seed++);
        // A failed ASSERT inside RunModel leaves that function alone, so the loop has to stop here
        // by itself.
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
