/*
 * Converts bytes to padded base64 text and back. Encoding packs three bytes into 24 bits and reads
 * them out as four sextets, while decoding gathers sextets in an accumulator and empties it once
 * per group of four. Both directions rest on the one alphabet string, from which the reverse table
 * is built at compile time.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> DecodeTable() {
  std::array<int, 256> t{};
  // -1 marks bytes outside the alphabet; '=' is among them, so the decoder must handle it before
  // the lookup.
  for (int& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<int, 256> kDecode = DecodeTable();

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The uint8_t step stops a negative char from spreading its sign bits over the other bytes.
    uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (size_t rest = data.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;     // sextets in acc
  int padding = 0;  // '=' seen
  size_t quantum_start = 0;
  auto illegal = [](size_t at) { return Fail(NewError("illegal base64 data at input byte %d", at)); };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') continue;
    // Remembers where the current group began, for the error about a group that is cut short.
    if (bits == 0 && padding == 0) quantum_start = i;
    if (c == '=') {
      // Padding only completes a quantum of two or three sextets.
      if (bits < 2 || bits + padding >= 4) return illegal(i);
      ++padding;
      if (bits + padding == 4) {
        // Two sextets hold 12 bits for one byte, three hold 18 bits for two; the surplus 4 or 2
        // low bits are dropped.
        if (bits == 2) out += char((acc >> 4) & 0xff);
        else out += {char((acc >> 10) & 0xff), char((acc >> 2) & 0xff)};
        acc = 0;
        bits = 0;
        padding = -1;  // nothing may follow
      }
      continue;
    }
    // Non-zero padding covers both an unfinished run of '=' and the -1 set after a finished one.
    if (padding != 0 || kDecode[c] < 0) return illegal(i);
    acc = (acc << 6) | uint32_t(kDecode[c]);
    if (++bits == 4) {
      out += {char((acc >> 16) & 0xff), char((acc >> 8) & 0xff), char(acc & 0xff)};
      acc = 0;
      bits = 0;
    }
  }
  if (padding > 0) return illegal(text.size());
  if (bits != 0) return illegal(quantum_start);
  return out;
}

}  // namespace platform
