// Test fixture: replaces the key operations' random source (sg_rng) with
// scripted draws while it lives, and restores the system's source after.
// One at a time per process.
#ifndef VANTREL_TEST_SUPPORT_SCRIPTED_RANDOM_H_
#define VANTREL_TEST_SUPPORT_SCRIPTED_RANDOM_H_

#include <stdint.h>

#include <string>
#include <vector>

class ScriptedRandom {
 public:
  // Nothing queued: every draw fails.
  ScriptedRandom();
  ~ScriptedRandom();
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;

  // Queues one draw: bytes in memory order, repeated to fill the request.
  // Each draw takes the next one; the last one queued repeats.
  void Queue(std::vector<uint8_t> bytes);
  // Queues a draw of the 256-bit number of 64 big-endian hex digits (limbs
  // in memory order, least significant first).
  void QueueNumber(const std::string& hex);
  // Draws asked for so far.
  int calls() const;
};

#endif  // VANTREL_TEST_SUPPORT_SCRIPTED_RANDOM_H_
