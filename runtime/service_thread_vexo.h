// The decoder's two service threads: the reading thread keeps every open
// handle's read-ahead ring filled, the sound thread moves decoded sound into
// the handles' outputs. Each is made at the first open that needs it and
// stopped by the close that removes its last client.
#pragma once

#include <cstdint>

#include "runtime/service_thread.h"

struct VexoHandle;

// Creation values: 16 ms at normal priority, 76 ms below normal.
constexpr int32_t kVexoIoThreadRate = 60;
constexpr int32_t kVexoSoundThreadRate = -13;

// The process's two threads; null while the thread does not exist. Only
// the caller's thread (open and close) changes them.
extern ServiceThread* VexoIoThread;
extern ServiceThread* VexoSoundThread;

// The clients' routines; the sound thread's work is the Feed operation of
// the handle's sound-track operations.
uint32_t VexoIoPriority(ServiceClient* client, uint32_t pass);
void VexoIoService(ServiceClient* client, uint32_t pass);
uint32_t VexoSoundPriority(ServiceClient* client, uint32_t pass);
void VexoSoundService(ServiceClient* client, uint32_t pass);

// Registration of a handle's IoClient with the reading thread and of its
// SoundClient with the sound thread. 0 when the thread could not be made
// (the caller's thread then does the work itself).
int32_t VexoRegisterIoClient(VexoHandle* handle);
int32_t VexoRegisterSoundClient(VexoHandle* handle);
// Removes whichever of the handle's clients are registered; a thread left
// without clients is stopped and forgotten.
void VexoUnregisterClients(VexoHandle* handle);
