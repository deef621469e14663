#pragma once
// Reading SWF's little-endian bytes and big-endian bit fields. A read past
// the end gives zeros and marks the reader as overrun, so a damaged file is
// detected once, after a record, instead of at every field.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tav_swf {

class bit_reader {
public:
  bit_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool overrun() const { return overrun_; }
  size_t position() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  void align() { bit_ = 0; }
  void seek(size_t pos) {
    align();
    if (pos > size_) {
      overrun_ = true;
      pos = size_;
    }
    pos_ = pos;
  }

  uint8_t u8() {
    align();
    if (pos_ >= size_) {
      overrun_ = true;
      return 0;
    }
    return data_[pos_++];
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  std::string string() {
    std::string s;
    for (uint8_t c = u8(); c != 0 && !overrun_; c = u8()) s += static_cast<char>(c);
    return s;
  }

  uint32_t ub(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (bit_ == 0) {
        if (pos_ >= size_) {
          overrun_ = true;
          return 0;
        }
        current_ = data_[pos_++];
        bit_ = 8;
      }
      --bit_;
      v = (v << 1) | ((current_ >> bit_) & 1u);
    }
    return v;
  }
  int32_t sb(int bits) {
    if (bits <= 0) return 0;
    const uint32_t v = ub(bits);
    if (bits < 32 && (v & (1u << (bits - 1)))) return static_cast<int32_t>(v | (~0u << bits));
    return static_cast<int32_t>(v);
  }
  // 16.16 fixed-point bit field.
  double fb(int bits) { return sb(bits) / 65536.0; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int bit_ = 0;
  uint8_t current_ = 0;
  bool overrun_ = false;
};

}  // namespace tav_swf
