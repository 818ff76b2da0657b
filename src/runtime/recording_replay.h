#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backends/watch/replay.h"
#include "runtime/program.h"
#include "runtime/script_loading.h"

namespace klot::runtime {

// A recording replayed headless for watching. Opening it plays it through once, taking a
// snapshot of the run every so many frames and noting where points fell; going to a frame
// then restores the nearest snapshot before it and replays from there, so that no frame is
// further than one spacing of replay away.
class RecordingReplay final : public watch::Replay {
  public:
    // At most this many snapshots, however long the recording; never fewer frames apart
    // than MIN_SPACING.
    static constexpr std::uint64_t MAX_SNAPSHOTS = 100;
    static constexpr std::uint64_t MIN_SPACING = 600;

    // The recording at path, played through; the line to print when it cannot be watched.
    static std::variant<std::unique_ptr<RecordingReplay>, std::string>
    open(const std::string& path);

    RecordingReplay(const RecordingReplay&) = delete;
    RecordingReplay& operator=(const RecordingReplay&) = delete;
    ~RecordingReplay() override = default;

    std::uint64_t last_frame() const override { return last_frame_; }
    const std::vector<std::uint64_t>& points() const override { return points_; }
    std::uint64_t frame() const override { return frame_; }
    const platform::Framebuffer& screen() const override { return run_.host().screen(); }
    double go_to(std::uint64_t frame) override;

    std::uint64_t spacing() const { return spacing_; }
    const game::GameState& game_state() const { return run_.game_state(); }

  private:
    explicit RecordingReplay(LoadedScript loaded);
    // Plays the whole recording once; false when it holds not one frame of play.
    bool play_through();
    // Answers the waits from one frame's poll to the next; false when the run ended instead.
    bool step();

    LoadedScript loaded_;
    Run run_;
    platform::Wait wait_{};
    bool live_ = false; // the run can step on (it has not ended)
    std::uint64_t frame_ = 0;
    double step_seconds_ = 0;
    std::uint64_t last_frame_ = 0;
    std::uint64_t spacing_ = MIN_SPACING;
    std::vector<Snapshot> snapshots_; // snapshots_[i] at frame i * spacing_
    std::vector<std::uint64_t> points_;
};

} // namespace klot::runtime
