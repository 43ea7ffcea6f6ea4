// Character-safe cuts of the texts that go into fixed-size report buffers.

#include "comm/jni/util/modified_utf8.h"

namespace {

bool IsHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

size_t EncodedSize(uint16_t u) {
  if (u >= 0x0001 && u <= 0x007F) return 1;
  if (u <= 0x07FF) return 2;  // U+0000 takes two bytes, so no zero byte appears
  return 3;
}

char* EncodeUnit(uint16_t u, char* out) {
  switch (EncodedSize(u)) {
    case 1:
      *out++ = static_cast<char>(u);
      break;
    case 2:
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
      break;
    default:
      *out++ = static_cast<char>(0xE0 | (u >> 12));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
      break;
  }
  return out;
}

// Bytes a lead byte announces for its whole sequence; 0 for a continuation byte.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xC0) == 0x80) return 0;
  return 1;  // not a lead byte of any sequence: taken as it stands
}

}  // namespace

size_t EncodeModifiedUtf8Prefix(const uint16_t* units, size_t count, size_t max_units, char* out,
                                size_t max_bytes) {
  char* const begin = out;
  size_t used_bytes = 0;
  size_t i = 0;
  while (i < count && i < max_units) {
    size_t char_units = 1;
    if (IsHighSurrogate(units[i]) && i + 1 < count && IsLowSurrogate(units[i + 1])) char_units = 2;
    size_t char_bytes = 0;
    for (size_t k = 0; k < char_units; ++k) char_bytes += EncodedSize(units[i + k]);
    if (i + char_units > max_units || used_bytes + char_bytes > max_bytes) break;
    for (size_t k = 0; k < char_units; ++k) out = EncodeUnit(units[i + k], out);
    used_bytes += char_bytes;
    i += char_units;
  }
  return static_cast<size_t>(out - begin);
}

size_t TrimIncompleteUtf8Tail(const char* text, size_t len) {
  // Walk back over at most three continuation bytes to the lead of the last sequence.
  size_t start = len;
  size_t back = 0;
  while (start > 0 && back < 4) {
    --start;
    ++back;
    size_t need = SequenceLength(static_cast<unsigned char>(text[start]));
    if (need == 0) continue;
    return need > back ? start : len;
  }
  return len;
}
