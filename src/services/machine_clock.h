#pragma once

#include <cstdint>

namespace klot::services {

// One step of the game's idle count on the machine we model.
constexpr double IDLE_STEP_SECONDS = 2.5e-6;
// What a frame's own work (key, move, prints, drawing) takes, idle count aside.
constexpr double FRAME_WORK_SECONDS = 1.0 / 240.0;

constexpr int MIN_SPEED_PERCENT = 1;
constexpr int FULL_SPEED_PERCENT = 100;
constexpr int MAX_SPEED_PERCENT = 10000;

// The machine time a frame that ends with this many idle steps lasts, at speed_percent of the
// modelled machine's speed (200 runs twice as fast). The start pace of 5,001 steps comes
// out at 60 frames a second, and each "+" takes 2.5 ms off a frame.
constexpr double frame_seconds(std::uint64_t idle_steps, int speed_percent) {
    const double at_full_speed =
        static_cast<double>(idle_steps) * IDLE_STEP_SECONDS + FRAME_WORK_SECONDS;
    return at_full_speed * 100.0 / speed_percent;
}

} // namespace klot::services
