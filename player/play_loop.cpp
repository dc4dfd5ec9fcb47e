/*
 * Drives playback as a polling loop and turns keys, focus changes and mouse input into changes of
 * the shared PlayerState. The controls do not end the loop themselves: they set QuitState or
 * EndOfVideo, which the loop clears before it picks the next file, another pass or the closing
 * logo. Once Destroying is set, only the quit message ends the loop.
 */
#include "player/play_loop.h"

#include <cstring>

#include "include/vexo_runtime.h"
#include "player/play_loop_test_seams.h"

namespace {

constexpr uint32_t kPreviewQuietMs = 500;
constexpr int32_t kMaxSleepMs = 10;
// Oversleeping is credited to later turns: a debt of 5 whose sleep took 16 ms becomes -11, so the
// next eleven waiting turns of 1 each pass without a sleep. The floor keeps one long stall from
// making the loop spin for long.
constexpr int32_t kMinSleepDebt = -100;

PlayerDecoderOps gDecoder{VexoShouldWait, VexoPause, VexoGetSummary};

uint32_t ShouldWait() { return PlayerState.Handle ? gDecoder.ShouldWait(PlayerState.Handle) : 1; }

}  // namespace

const PlayerDecoderOps* PlayerSetDecoderOpsForTest(const PlayerDecoderOps* ops) {
  // The table is copied; the pointer is kept only to give it back.
  static const PlayerDecoderOps* given = nullptr;
  const PlayerDecoderOps* previous = given;
  given = ops;
  // Starting again from the real calls keeps entries of an earlier table from surviving where the
  // new one has null fields.
  gDecoder = PlayerDecoderOps{VexoShouldWait, VexoPause, VexoGetSummary};
  if (!ops) return previous;
  if (ops->ShouldWait) gDecoder.ShouldWait = ops->ShouldWait;
  if (ops->Pause) gDecoder.Pause = ops->Pause;
  if (ops->GetSummary) gDecoder.GetSummary = ops->GetSummary;
  return previous;
}

void PlayerPauseHandle(int32_t pause) {
  if (PlayerState.Handle) gDecoder.Pause(PlayerState.Handle, pause);
}

void PlayerTakeSummary() {
  if (PlayerState.Handle) gDecoder.GetSummary(&PlayerState.Summary, PlayerState.Handle);
}

// With Loops at 3 the calls return true, true and false, so the file plays three times.
bool PlayerCountLoop() {
  int32_t& loops = PlayerSettings.Loops;
  if (loops == 1) {
    loops = 0;
    PlayerState.EndOfVideo = 1;
    return false;
  }
  // 0 and below play on for ever; they stay below 0 instead of wrapping.
  if (loops > 1 || loops == 0) --loops;
  return true;
}

PlayLoopResult PlayerRunLoop(const PlayLoopOps& ops) {
  PlayerStateRecord& st = PlayerState;
  int32_t sleepDebt = 0;
  for (;;) {
    const int pumped = ops.PumpMessage(ops.Context);
    if (pumped == 2) return PlayLoopResult::Quit;
    if (pumped == 1) continue;

    if (st.PreviewStart) {
      // A preview handles only its messages at first.
      if (ops.Now(ops.Context) - st.PreviewStart >= kPreviewQuietMs)
        st.PreviewStart = 0;
      else
        ops.Sleep(ops.Context, 1);
      continue;
    }

    const uint32_t wait = ShouldWait();
    // A quit request passes even while the decoder says wait, so it does not hang on the next
    // frame's time; Destroying blocks frame steps altogether.
    if ((wait == 1 && st.QuitState != 1) || st.Destroying) {
      sleepDebt += 1;
    } else {
      if (st.EndOfVideo || st.QuitState == 1) {
        st.EndOfVideo = 0;
        st.QuitState = 0;
        PlayerPauseHandle(1);
        if (PlayerBufferHasText(CommandBuffer)) return PlayLoopResult::NextFile;
        int32_t& passes = PlayerSettings.ListLoops;
        // A count of 3 becomes 2 and restarts the list, 1 becomes 0 and leads on to the closing
        // logo, and 0 becomes -1, which repeats endlessly.
        if (passes >= 0) --passes;  // below 0: endless, without wrapping
        if (passes != 0) {
          std::memcpy(CommandBuffer, ListBackup, sizeof CommandBuffer);
          return PlayLoopResult::NextPass;
        }
        ops.ShowClosingLogo(ops.Context);
      }
      if (st.Handle) ops.FrameStep(ops.Context);
      // Playing on would show a frozen picture and end as if all went well.
      if (st.ReadFailed) {
        PlayerPauseHandle(1);
        return PlayLoopResult::ReadFailed;
      }
    }

    if (st.Paused || (!st.Focus && !PlayerSettings.KeepPlaying)) sleepDebt += 5;

    if (sleepDebt > 0) {
      const uint32_t ms = uint32_t(sleepDebt < kMaxSleepMs ? sleepDebt : kMaxSleepMs);
      const uint32_t before = ops.Now(ops.Context);
      ops.Sleep(ops.Context, ms);
      // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFE to 3 is 5 ms.
      const uint32_t passed = ops.Now(ops.Context) - before;
      const int64_t debt = int64_t(sleepDebt) - int64_t(passed);
      sleepDebt = debt < kMinSleepDebt ? kMinSleepDebt : int32_t(debt);
    }

    if (st.LogoMode && !st.Destroying) {
      const uint32_t now = ops.Now(ops.Context);
      if (!(now <= st.LogoEndTime && st.Handle && st.QuitState != 2)) {
        st.Destroying = 1;
        ops.DestroyWindow(ops.Context);
      }
    }
  }
}

int32_t PlayerQuitRequest() {
  // One pass left and an empty buffer make the loop skip both the next file and the next pass, and
  // so reach the closing logo. During the logo, QuitState 2 makes the loop destroy the window
  // instead, and the summary already taken is not overwritten.
  PlayerSettings.ListLoops = 1;
  CommandBuffer[0] = 0;
  if (PlayerState.LogoMode) {
    PlayerState.QuitState = 2;
  } else {
    PlayerState.QuitState = 1;
    PlayerTakeSummary();
  }
  PlayerPauseHandle(0);
  return 1;
}

int32_t PlayerOnChar(uint32_t c) {
  const int32_t mask = PlayerSettings.ControlMask;
  switch (c) {
    case 13:
      if (!(mask & 1)) PlayerPauseHandle(0);
      break;
    case 27:
      if (!(mask & 4)) PlayerQuitRequest();
      break;
    case 32:
      if (!(mask & 1)) {
        PlayerState.Paused = ~PlayerState.Paused;
        PlayerPauseHandle(PlayerState.Paused);
      }
      break;
    case 46:
      if (!(mask & 2) && !PlayerState.LogoMode) PlayerState.EndOfVideo = 1;
      break;
    default:
      break;
  }
  return 1;
}

void PlayerOnFocus(bool gained) {
  // Regaining focus restores the user's own pause state, so a video paused by hand stays paused.
  if (!PlayerSettings.KeepPlaying) PlayerPauseHandle(gained ? PlayerState.Paused : 1);
  PlayerState.Focus = gained ? 1 : 0;
}

void PlayerOnInput(PlayerPasswordCheck check, void* context) {
  PlayerPauseHandle(1);
  if (PlayerIsRealSaver()) {
    // Only mode 2 asks for the password, and a null check counts as allowed; after a refusal the
    // last line restores the earlier pause state.
    const bool allowed = PlayerState.ScreenSaverMode != 2 || !check || check(context);
    if (allowed) {
      PlayerQuitRequest();
      return;
    }
  }
  PlayerPauseHandle(PlayerState.Paused);
}

void PlayerOnMouseMove(uint32_t position, PlayerPasswordCheck check, void* context) {
  if (!PlayerIsRealSaver()) return;
  const int32_t x = int32_t(position & 0xFFFF), y = int32_t(position >> 16);
  // Repeated reports of one position do not count, but the first report does, whatever its
  // position.
  if (PlayerState.MouseKnown && x == PlayerState.MouseX && y == PlayerState.MouseY) return;
  PlayerState.MouseKnown = true;
  PlayerState.MouseX = x;
  PlayerState.MouseY = y;
  if (++PlayerState.MouseMoves > 5) {
    PlayerState.MouseMoves = 0;
    PlayerOnInput(check, context);
  }
}
