/*
 * Connects the device-independent DirectSound output to the real system through a table of small
 * functions. The driver entry passes that table to DSoundDriverEntryOn and gives out the track
 * opener only if this succeeds; opening a track is then forwarded to the shared code. Objects and
 * buffers travel as untyped pointers, so the shared code needs no DirectSound types. The library
 * handle and creation routine are process-wide, and LoadCreate has to fill them before
 * CreateObject can succeed.
 */
#include "runtime/win32/sound_dsound_win32.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "include/zel_common.h"
#include "runtime/sound_dsound.h"

namespace {

using CreateRoutine = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);
HMODULE Library = nullptr;
CreateRoutine Create = nullptr;

IDirectSound* Obj(void* object) { return static_cast<IDirectSound*>(object); }
IDirectSoundBuffer* Buf(void* buffer) { return static_cast<IDirectSoundBuffer*>(buffer); }

// A lost buffer keeps its own code because Restore can bring it back, while other errors are plain
// failures.
int32_t Result(HRESULT hr) {
  if (SUCCEEDED(hr)) return kDSoundOk;
  return hr == DSERR_BUFFERLOST ? kDSoundLost : kDSoundFailed;
}

// Builds the PCM description with its derived sizes: 16 bits, 2 channels and 44100 Hz give a block
// of 4 bytes and 176400 bytes a second.
WAVEFORMATEX Pcm(const DSoundFormat* f) {
  WAVEFORMATEX w = {};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = WORD(f->Channels);
  w.nSamplesPerSec = f->Rate;
  w.nBlockAlign = WORD(f->Bits / 8 * f->Channels);
  w.nAvgBytesPerSec = f->Rate * w.nBlockAlign;
  w.wBitsPerSample = WORD(f->Bits);
  return w;
}

// A loaded library is kept for later calls. After a failed load Library is still null, so the next
// call tries again.
int32_t LoadCreate() {
  if (!Library) {
    // A missing DLL must not bring up a system error box.
    const UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    Library = LoadLibraryA("DSOUND.DLL");
    // The error mode belongs to the whole process, so the previous one is put back straight after
    // the load.
    SetErrorMode(old);
  }
  if (Library && !Create)
    Create = reinterpret_cast<CreateRoutine>(reinterpret_cast<void*>(GetProcAddress(Library, "DirectSoundCreate")));
  return Create != nullptr;
}

void* CreateObject() {
  IDirectSound* object = nullptr;
  if (!Create || FAILED(Create(nullptr, &object, nullptr))) return nullptr;
  return object;
}

void ReleaseObject(void* object) { Obj(object)->Release(); }

int32_t SetPriorityLevel(void* object, void* window) {
  // Priority level is what lets CreatePrimary set the format of the primary buffer.
  return SUCCEEDED(Obj(object)->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_PRIORITY));
}

void* CreatePrimary(void* object, const DSoundFormat* format) {
  // The older, shorter descriptor is used, and dwSize tells DirectSound which one it got; hence
  // the cast below. A primary buffer must have no size or format here, so both stay zero.
  DSBUFFERDESC1 desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  if (FAILED(Obj(object)->CreateSoundBuffer(reinterpret_cast<LPCDSBUFFERDESC>(&desc), &primary, nullptr)))
    return nullptr;
  WAVEFORMATEX pcm = Pcm(format);
  primary->SetFormat(&pcm);
  // Looping the primary keeps the mixer running between sounds. The results of SetFormat and Play
  // are not checked, so a refused format still returns the buffer.
  primary->Play(0, 0, DSBPLAY_LOOPING);
  return primary;
}

void* CreateSecondary(void* object, const DSoundFormat* format, uint32_t bytes) {
  WAVEFORMATEX pcm = Pcm(format);
  DSBUFFERDESC1 desc = {};
  desc.dwSize = sizeof(desc);
  // SetFrequency, SetPan and SetVolume work only on a buffer created with the matching control
  // flag. Global focus keeps the sound audible while another program is in front.
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                 DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &pcm;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(Obj(object)->CreateSoundBuffer(reinterpret_cast<LPCDSBUFFERDESC>(&desc), &buffer, nullptr)))
    return nullptr;
  return buffer;
}

void ReleaseBuffer(void* buffer) { Buf(buffer)->Release(); }

// The buffer is circular, so a range running past its end comes back in two parts. In a buffer of
// 1000 bytes, 200 bytes from position 900 give 100 at the end and 100 at the start.
int32_t Lock(void* buffer, uint32_t position, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
             uint32_t* bytes2) {
  DWORD n1 = 0, n2 = 0;
  const HRESULT hr = Buf(buffer)->Lock(position, bytes, part1, &n1, part2, &n2, 0);
  *bytes1 = n1;
  *bytes2 = n2;
  return Result(hr);
}

void Unlock(void* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  Buf(buffer)->Unlock(part1, bytes1, part2, bytes2);
}

int32_t Restore(void* buffer) { return Result(Buf(buffer)->Restore()); }
int32_t Play(void* buffer) { return Result(Buf(buffer)->Play(0, 0, DSBPLAY_LOOPING)); }
void Stop(void* buffer) { Buf(buffer)->Stop(); }

int32_t IsPlaying(void* buffer) {
  DWORD status = 0;
  if (FAILED(Buf(buffer)->GetStatus(&status))) return 0;
  return (status & DSBSTATUS_PLAYING) != 0;
}

// On failure the caller's two variables are left untouched, so they may be read only after a 1.
int32_t GetCursors(void* buffer, uint32_t* play, uint32_t* write) {
  DWORD p = 0, w = 0;
  if (FAILED(Buf(buffer)->GetCurrentPosition(&p, &w))) return 0;
  *play = p;
  *write = w;
  return 1;
}

void SetPosition(void* buffer, uint32_t position) { Buf(buffer)->SetCurrentPosition(position); }
void SetFrequency(void* buffer, uint32_t rate) { Buf(buffer)->SetFrequency(rate); }
void SetPan(void* buffer, int32_t pan) { Buf(buffer)->SetPan(pan); }
// DirectSound counts in hundredths of a decibel, with 0 as full volume and negative values
// quieter; the number is passed on unscaled.
void SetVolume(void* buffer, int32_t attenuation) { Buf(buffer)->SetVolume(attenuation); }
uint32_t NowMs() { return ZELTimerRead(); }
void SleepMs(uint32_t ms) { Sleep(ms); }
void* FindOwner() { return DSoundFindOwnerWindow(); }

// The entries are matched by position, so their order must follow the members of DSoundDeviceOps.
const DSoundDeviceOps kDirectSound = {LoadCreate, CreateObject, ReleaseObject, FindOwner,  SetPriorityLevel,
                                      CreatePrimary, CreateSecondary, ReleaseBuffer, Lock,  Unlock,
                                      Restore,    Play,         Stop,          IsPlaying,   GetCursors,
                                      SetPosition, SetFrequency, SetPan,       SetVolume,   NowMs,
                                      SleepMs};

}  // namespace

// Walks the top-level windows from the top of the Z order down, considering only those of this
// process.
void* DSoundFindOwnerWindow() {
  const DWORD self = GetCurrentProcessId();
  const HINSTANCE module = GetModuleHandleA(nullptr);
  HWND answer = nullptr, first = nullptr;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != self) continue;
    if (!first) first = w;
    // There is no break, so the lowest matching window in the Z order wins. The topmost window of
    // the process serves only when none matches.
    if (reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(w, GWLP_HINSTANCE)) == module &&
        !(GetWindowLongA(w, GWL_STYLE) & WS_CHILD))
      answer = w;
  }
  if (!answer) answer = first;
  // The active window is the last resort and may itself be null, so callers can receive null.
  if (!answer) answer = GetActiveWindow();
  return answer;
}

SoundTrackOpen VexoDirectSoundDriver(void* directSound) {
  return DSoundDriverEntryOn(&kDirectSound, directSound) ? DSoundTrackOpen : nullptr;
}

int32_t DSoundTrackOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                        uint32_t openFlags, VexoHandle* handle) {
  return DSoundTrackOpenOn(out, rate, bits, channels, openFlags, handle);
}
