#include "runtime/service_thread_vexo.h"

#include <atomic>

#include "runtime/vexo_handle.h"

ServiceThread* VexoIoThread = nullptr;
ServiceThread* VexoSoundThread = nullptr;

namespace {

VexoHandle* HandleOf(ServiceClient* client) { return static_cast<VexoHandle*>(client->Context); }

// The pass counters are written by the service thread's work and read by
// its priority routine; the caller's thread may look at them too.
std::atomic_ref<uint32_t> Word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

}  // namespace

uint32_t VexoIoPriority(ServiceClient* client, uint32_t pass) {
  VexoHandle* h = HandleOf(client);
  const VexoReader& r = h->Reader;
  // A failed or suspended reader has nothing to do: left in, it would be
  // served again and again while its fill step returns at once.
  if (r.ReadError || r.Suspended) return 0;
  // 64-bit product: a ring above about 43 MB would wrap it in 32 bits and
  // make a full ring look empty.
  const uint64_t p = (uint64_t{r.Fill} + 1) * 100 / (uint64_t{r.Usable} + 1);
  if (p < 50) return 0xFFFFFFFFu - uint32_t(p);
  const uint32_t last = Word(h->IoLastPass).load();
  return last == pass ? 0 : 0x80000000u - last;
}

void VexoIoService(ServiceClient* client, uint32_t pass) {
  VexoHandle* h = HandleOf(client);
  if (h->Reader.Ops.Fill) h->Reader.Ops.Fill(&h->Reader);
  Word(h->IoLastPass).store(pass);
}

uint32_t VexoSoundPriority(ServiceClient* client, uint32_t pass) {
  VexoHandle* h = HandleOf(client);
  const uint32_t last = Word(h->SoundLastPass).load();
  return last == pass ? 0 : 0xFFFFFFFFu - last;
}

void VexoSoundService(ServiceClient* client, uint32_t pass) {
  VexoHandle* h = HandleOf(client);
  const VexoSoundTrackOps& ops = VexoTrackOpsOf(h);
  if (h->OpenTrackCount && ops.Feed) ops.Feed(h);
  Word(h->SoundLastPass).store(pass);
}

int32_t VexoRegisterIoClient(VexoHandle* h) {
  ServiceClient* c = &h->Reader.IoClient;
  c->Priority = VexoIoPriority;
  c->Work = VexoIoService;
  c->Context = h;
  return ServiceClientRegister(&VexoIoThread, kVexoIoThreadRate, c);
}

int32_t VexoRegisterSoundClient(VexoHandle* h) {
  ServiceClient* c = &h->SoundClient;
  c->Priority = VexoSoundPriority;
  c->Work = VexoSoundService;
  c->Context = h;
  return ServiceClientRegister(&VexoSoundThread, kVexoSoundThreadRate, c);
}

void VexoUnregisterClients(VexoHandle* h) {
  ServiceClient* io = h->Reader.IoClient.Mutex ? &h->Reader.IoClient : nullptr;
  ServiceClient* sound = h->SoundClient.Mutex ? &h->SoundClient : nullptr;
  if (!io && !sound) return;
  const uint32_t stopped = ServiceThreadsUnregister(VexoSoundThread, VexoIoThread, io, sound, kServiceStopEmpty);
  if (stopped & 1) VexoIoThread = nullptr;
  if (stopped & 2) VexoSoundThread = nullptr;
}
