// 32-bit x86 only: Windows hands 32-bit code a stack that is only 4-byte
// aligned (window procedures, thread entries, callers built by other
// compilers), while SSE2 code keeps 16-byte values in stack slots. The
// encoder and the decoder must work when entered on such a stack, so here
// they run behind a trampoline that shifts the stack off 16-byte alignment
// by 4, 8 and 12 bytes. Aligned SSE2 accesses to a misplaced slot fault.
// zel-test: threads 32bit
#include <gtest/gtest.h>

#if defined(__i386__)

#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

// Calls fn(arg) with the stack pointer `offset` bytes past where the
// 16-byte convention wants it (offset 0: the convention itself).
extern "C" void ZelCallWithStackOffset(void (*fn)(void*), void* arg, unsigned offset) __asm__(
    "zel_call_with_stack_offset");
__asm__(
    ".text\n"
    ".globl zel_call_with_stack_offset\n"
#ifdef __ELF__
    ".type zel_call_with_stack_offset, @function\n"
#endif
    "zel_call_with_stack_offset:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl 16(%ebp), %edx\n"
    "  andl $-16, %esp\n"
    "  subl $12, %esp\n"
    "  addl %edx, %esp\n"  // the argument lands `offset` past a 16-byte boundary
    "  pushl %ecx\n"
    "  call *%eax\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

struct RoundTrip {
  std::string path;
  bool encoded = false, measured = false;
  std::string messages;
  std::vector<uint8_t> bytes;
  QualityReport quality;
};

const TestScene kScene{TestSceneKind::Sprites, 64, 48, 1};

// Encodes a short clip and decodes it again: the inverse transforms, the
// motion search and the reconstruction all run on the caller's stack.
void EncodeAndDecode(void* arg) {
  auto* trip = static_cast<RoundTrip*>(arg);
  SceneEncodeSettings s;
  s.frames = 4;
  s.milliBitsPerPixel = 1500;
  s.threads = 1;
  SceneEncodeResult r;
  trip->encoded = EncodeScene(trip->path.c_str(), kScene, s, &r);
  trip->messages = r.messages;
  if (!trip->encoded) return;
  trip->bytes = ReadWholeFile(trip->path);
  std::string error;
  trip->measured = MeasureSceneQuality(trip->path.c_str(), kScene, &trip->quality, &error);
  if (!trip->measured) trip->messages += error;
}

TEST(StackAlignment, EncoderAndDecoderRunOnAFourByteAlignedStack) {
  // The test means something only where the SIMD paths are taken.
  ASSERT_NE(ProbePlatformFeatures() & kCpuSSE2, 0u);
  const uint32_t threads = VexoMakeSetMaxCPUs(0);
  VexoMakeSetMaxCPUs(1);
  ScratchFolder dir;
  RoundTrip aligned;
  aligned.path = dir.Path("aligned.vxo");
  ZelCallWithStackOffset(EncodeAndDecode, &aligned, 0);
  ASSERT_TRUE(aligned.encoded && aligned.measured) << aligned.messages;
  for (unsigned offset : {4u, 8u, 12u}) {
    SCOPED_TRACE(offset);
    RoundTrip shifted;
    shifted.path = dir.Path("shifted" + std::to_string(offset) + ".vxo");
    ZelCallWithStackOffset(EncodeAndDecode, &shifted, offset);
    ASSERT_TRUE(shifted.encoded && shifted.measured) << shifted.messages;
    EXPECT_EQ(shifted.bytes, aligned.bytes);
    EXPECT_EQ(shifted.quality.damagedFrames, 0u);
    EXPECT_EQ(shifted.quality.overall.squaredError, aligned.quality.overall.squaredError);
  }
  VexoMakeSetMaxCPUs(threads);
}

}  // namespace

#else

// Only 32-bit x86 code can be entered with a stack aligned to 4 bytes; other
// builds keep the entry so that every test program lists the same suites.
TEST(StackAlignment, EncoderAndDecoderRunOnAFourByteAlignedStack) {
  GTEST_SKIP() << "only 32-bit x86 code is entered with a 4-byte aligned stack";
}

#endif  // __i386__
