#pragma once
// A recording as the player watches it: any frame of it on demand, and where its points fell.

#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::watch {

// The frames of a recording, 0 (the court before the first frame is played) to last_frame(),
// each exactly the picture the recorded game showed there.
class Replay {
  public:
    virtual ~Replay() = default;

    virtual std::uint64_t last_frame() const = 0;
    // The frames at which a point was scored, in order.
    virtual const std::vector<std::uint64_t>& points() const = 0;
    // The frame the replay stands at, and its picture.
    virtual std::uint64_t frame() const = 0;
    virtual const platform::Framebuffer& screen() const = 0;
    // Stands at that frame (the last one, past it); the machine seconds the recorded game took
    // from the frame it stood at to this one, when that was the very next frame, else 0.
    virtual double go_to(std::uint64_t frame) = 0;

  protected:
    Replay() = default;
    Replay(const Replay&) = default;
    Replay& operator=(const Replay&) = default;
};

} // namespace klot::watch
