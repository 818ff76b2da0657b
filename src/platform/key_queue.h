#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace klot::platform {

// One entry of the keyboard queue, as the PC's BIOS stores it.
struct Key {
    std::uint8_t char_code;
    std::uint8_t scan_code;
    friend bool operator==(const Key&, const Key&) = default;
};

// The keyboard queue: first in, first out, 15 keys like the PC's BIOS buffer; a key pressed
// while it is full is dropped.
class KeyQueue {
  public:
    static constexpr std::size_t CAPACITY = 15;

    // Returns false when the queue was full and the key was dropped.
    bool push(Key key) {
        if (count_ == CAPACITY) {
            return false;
        }
        keys_[(head_ + count_) % CAPACITY] = key;
        ++count_;
        return true;
    }
    std::optional<Key> pop() {
        if (count_ == 0) {
            return std::nullopt;
        }
        Key key = keys_[head_];
        head_ = (head_ + 1) % CAPACITY;
        --count_;
        return key;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<Key, CAPACITY> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace klot::platform
