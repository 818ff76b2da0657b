#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "files/gif_encoder.h"
#include "platform/framebuffer.h"

namespace klot::files {

// GIF delays are whole hundredths of a second. Browsers show a delay of 0 or 1 as a tenth of
// a second, so no picture is given less than this: a shorter one is left out and its time goes
// to the picture after it.
constexpr int GIF_MIN_DELAY = 2;
// The longest delay one GIF picture holds; a picture shown longer is held by further ones.
constexpr int GIF_MAX_DELAY = 65535;

// An animated GIF of the screens a run shows, each for as long as it is shown: the palette is
// the first picture's, global (a picture of another palette carries its own), and each picture
// after the first is only the rectangle that changed, the pixels there that stayed the same
// transparent, on the one before (which is not disposed of). A picture the same as the one
// before it adds its time to it. Delays are rounded from the running total of time, so that
// rounding errors do not add up. The file loops for ever.
class GifWriter {
  public:
    // make gives the bytes' encoder: the build's, or one chosen to compare them.
    explicit GifWriter(GifEncoderMaker make = make_gif_encoder);
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();

    // The next picture, shown for seconds (0 or more).
    void add(const platform::Framebuffer& screen, double seconds);
    // The file's bytes, with every picture added; empty when none was. The writer is then spent.
    // Throws std::runtime_error when the encoder fails (out of memory).
    std::vector<std::uint8_t> finish();

    // The seconds of every picture added so far.
    double seconds() const { return end_seconds_; }

  private:
    struct Encoder;

    void write_pending(bool last);

    GifEncoderMaker make_;
    std::unique_ptr<Encoder> encoder_;
    std::optional<platform::Framebuffer> pending_; // the picture added last, not yet written
    double end_seconds_ = 0;                       // when the pending picture's time ends
    std::int64_t written_hundredths_ = 0;          // the delays written so far, in all
};

} // namespace klot::files
