/*
 * Feeds scripted bytes to the key operations through sg_rng; the queue and the call count are
 * file-wide because the hook is a plain function that gets no object.
 */
#include "support/scripted_random.h"

#include <stdlib.h>

#include <cstring>
#include <deque>

#include "log/src/ecc_keys.h"

namespace {

std::deque<std::vector<uint8_t>> g_draws;
int g_calls = 0;

int Draw(uint8_t* dest, uint32_t size) {
  ++g_calls;
  if (g_draws.empty()) return 0;
  const std::vector<uint8_t>& bytes = g_draws.front();
  // Bytes {1, 2} fill a request of 5 as 1 2 1 2 1.
  for (uint32_t i = 0; i < size; ++i) dest[i] = bytes[i % bytes.size()];
  if (g_draws.size() > 1) g_draws.pop_front();
  return 1;
}

}  // namespace

ScriptedRandom::ScriptedRandom() {
  g_draws.clear();
  g_calls = 0;
  sg_rng = &Draw;
}

ScriptedRandom::~ScriptedRandom() { sg_rng = DefaultRandom; }

void ScriptedRandom::Queue(std::vector<uint8_t> bytes) { g_draws.push_back(std::move(bytes)); }

void ScriptedRandom::QueueNumber(const std::string& hex) {
  uint64_t limbs[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    // The first 16 digits are the most significant, so i = 0 fills limbs[3] and i = 3 fills
    // limbs[0].
    limbs[3 - i] = strtoull(hex.substr(16 * i, 16).c_str(), nullptr, 16);
  }
  std::vector<uint8_t> bytes(sizeof(limbs));
  std::memcpy(bytes.data(), limbs, sizeof(limbs));
  Queue(bytes);
}

int ScriptedRandom::calls() const { return g_calls; }
