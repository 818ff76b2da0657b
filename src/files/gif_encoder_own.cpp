// GIF89a written byte by byte: LZW of 4-bit colour numbers in sub-blocks of at most 255 bytes.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "files/gif_encoder.h"

namespace klot::files {

namespace {

constexpr int MIN_CODE_SIZE = 4; // 16 colours
constexpr int CLEAR_CODE = 1 << MIN_CODE_SIZE;
constexpr int END_CODE = CLEAR_CODE + 1;
constexpr int FIRST_FREE = CLEAR_CODE + 2;
constexpr int MAX_CODES = 4096; // 12-bit codes
constexpr int MAX_CODE_SIZE = 12;
constexpr std::size_t MAX_SUB_BLOCK = 255;
constexpr std::uint8_t TABLE_OF_16 = 0x03; // a colour table of 2^(3+1) entries
constexpr std::uint8_t DISPOSE_DO_NOT = 1;

void put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_palette(std::vector<std::uint8_t>& out, const GifPalette& palette) {
    for (const platform::Rgb6& colour : palette) {
        out.push_back(platform::level_to_8bit(colour.red));
        out.push_back(platform::level_to_8bit(colour.green));
        out.push_back(platform::level_to_8bit(colour.blue));
    }
}

// Codes packed low bit first, cut into sub-blocks.
class CodeStream {
  public:
    void put(int code, int size) {
        pending_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            bits_ -= 8;
        }
    }
    void finish_into(std::vector<std::uint8_t>& out) {
        if (bits_ > 0) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
        }
        for (std::size_t at = 0; at < bytes_.size(); at += MAX_SUB_BLOCK) {
            const std::size_t count = std::min(MAX_SUB_BLOCK, bytes_.size() - at);
            out.push_back(static_cast<std::uint8_t>(count));
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        out.push_back(0);
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t pending_ = 0;
    int bits_ = 0;
};

// The LZW table: the code of a known string followed by a colour, 0 when not yet known.
class Lzw {
  public:
    explicit Lzw(CodeStream& out)
        : out_(out), table_(static_cast<std::size_t>(MAX_CODES) * CLEAR_CODE, 0) {
        out_.put(CLEAR_CODE, size_);
    }
    void add(std::uint8_t colour) {
        if (prefix_ < 0) {
            prefix_ = colour;
            return;
        }
        std::uint16_t& known = table_[static_cast<std::size_t>(prefix_) * CLEAR_CODE + colour];
        if (known != 0) {
            prefix_ = known;
            return;
        }
        out_.put(prefix_, size_);
        prefix_ = colour;
        if (next_ == MAX_CODES) { // the table is full: start it again
            out_.put(CLEAR_CODE, size_);
            std::fill(table_.begin(), table_.end(), 0);
            size_ = MIN_CODE_SIZE + 1;
            next_ = FIRST_FREE;
            return;
        }
        widen();
        known = static_cast<std::uint16_t>(next_++);
    }
    void finish() {
        if (prefix_ >= 0) {
            out_.put(prefix_, size_);
            widen(); // a reader counts the code it has just read before it reads the end
        }
        out_.put(END_CODE, size_);
    }

  private:
    // A reader reads wider codes once its table holds 2^size entries.
    void widen() {
        if (next_ >= (1 << size_) && size_ < MAX_CODE_SIZE) {
            ++size_;
        }
    }

    CodeStream& out_;
    std::vector<std::uint16_t> table_;
    int prefix_ = -1;
    int size_ = MIN_CODE_SIZE + 1;
    int next_ = FIRST_FREE;
};

class OwnGifEncoder final : public GifEncoder {
  public:
    explicit OwnGifEncoder(const GifPalette& global) {
        constexpr std::string_view HEADER = "GIF89a";
        bytes_.assign(HEADER.begin(), HEADER.end());
        put16(bytes_, platform::SCREEN_WIDTH);
        put16(bytes_, platform::SCREEN_HEIGHT);
        bytes_.push_back(0x80 | TABLE_OF_16 << 4 | TABLE_OF_16); // global table, 4-bit colour
        bytes_.push_back(0);                                     // background colour
        bytes_.push_back(0);                                     // no aspect ratio
        put_palette(bytes_, global);
        // The application block that loops for ever; its zero bytes need the literal's full length.
        constexpr std::string_view LOOP{"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19};
        bytes_.insert(bytes_.end(), LOOP.begin(), LOOP.end());
    }

    void put_image(const GifRect& rect, int transparent, int delay, const GifPalette* local,
                   const std::vector<std::uint8_t>& colours) override {
        const bool has_transparent = transparent != GIF_NO_TRANSPARENT;
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04});
        bytes_.push_back(
            static_cast<std::uint8_t>(DISPOSE_DO_NOT << 2 | (has_transparent ? 1 : 0)));
        put16(bytes_, delay);
        bytes_.push_back(static_cast<std::uint8_t>(has_transparent ? transparent : 0));
        bytes_.push_back(0);
        bytes_.push_back(0x2C);
        put16(bytes_, rect.x);
        put16(bytes_, rect.y);
        put16(bytes_, rect.width);
        put16(bytes_, rect.height);
        bytes_.push_back(local != nullptr ? 0x80 | TABLE_OF_16 : 0);
        if (local != nullptr) {
            put_palette(bytes_, *local);
        }
        bytes_.push_back(MIN_CODE_SIZE);
        CodeStream codes;
        Lzw lzw(codes);
        for (const std::uint8_t colour : colours) {
            lzw.add(colour);
        }
        lzw.finish();
        codes.finish_into(bytes_);
    }

    std::vector<std::uint8_t> close() override {
        bytes_.push_back(0x3B);
        return std::move(bytes_);
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::unique_ptr<GifEncoder> make_own_gif_encoder(const GifPalette& global) {
    return std::make_unique<OwnGifEncoder>(global);
}

} // namespace klot::files
