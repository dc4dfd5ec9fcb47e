#include "base/processor_twins.h"

#include <mutex>

namespace {

// Families link themselves in while the program's statics are made, before
// any thread runs; afterwards the list is only read.
TwinFamilyBase* gFirstFamily = nullptr;

// One feature change at a time, so that the tables end up from the last word.
std::mutex gInitLock;

}  // namespace

TwinFamilyBase::TwinFamilyBase(const char* name) : name_(name), next_(gFirstFamily) { gFirstFamily = this; }

TwinFamilyBase* TwinFamilyBase::First() { return gFirstFamily; }

void TwinFamilyBase::AddLevel(const char* name, uint32_t needs) {
  levelNames_[levelCount_] = name;
  levelNeeds_[levelCount_] = needs;
  ++levelCount_;
}

int TwinFamilyBase::SelectLevel(uint32_t enabledFeatures) const {
  if (!(enabledFeatures & kCpuProbed)) return 0;
  enabledFeatures &= ~Withheld();
  for (int i = levelCount_ - 1; i > 0; --i)
    if ((levelNeeds_[i] & enabledFeatures) == levelNeeds_[i] && LevelBuilt(i)) return i;
  return 0;
}

void TwinFamilyBase::Withhold(uint32_t features) const {
  std::lock_guard<std::mutex> hold(gInitLock);
  withheld_.store(features & ~kCpuProbed, std::memory_order_release);
  Fill(PlatformFeaturesEnabled.load(std::memory_order_acquire));
}

uint32_t InitPlatformTwins(uint32_t enabledFeatures) {
  std::lock_guard<std::mutex> hold(gInitLock);
  PlatformFeaturesEnabled.store(enabledFeatures, std::memory_order_release);
  for (const TwinFamilyBase* f = gFirstFamily; f; f = f->next_) f->Fill(enabledFeatures);
  return enabledFeatures;
}
