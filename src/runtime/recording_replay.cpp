/*
 * Plays a recording on a headless run and lets a viewer go to its frames in any order. Opening
 * loads the script and steps through it to the end, which yields the last frame, the snapshots and
 * the scoring frames, then goes back to frame 0. Later moves step the same run on or put it back
 * to a snapshot first. The stored wait, frame number and live flag must change together with the
 * run.
 */
#include "runtime/recording_replay.h"

#include <algorithm>
#include <utility>

#include "backends/backends.h"
#include "runtime/check_fields.h"
#include "session/script.h"

namespace klot::runtime {

namespace {

Options replay_options(const std::string& path) {
    Options options;
    options.display = Display::headless;
    options.script_path = path;
    return options;
}

} // namespace

RecordingReplay::RecordingReplay(LoadedScript loaded)
    : loaded_(std::move(loaded)), run_(replay_options(loaded_.script->file_name)) {
    session::BackendOptions backend;
    backend.session.script = loaded_.script;
    // Compared as it plays, silent, and cut where a recording cut short stops.
    backend.session.verify = true;
    // Both callbacks hold this, so the replay must stay at one address: open makes it on the heap,
    // and copying is deleted.
    backend.session.check_fields = [this] { return check_fields(run_.game_state()); };
    backend.session.points_scored = [this] { return points_scored(run_.game_state()); };
    run_.attach(backends::make_headless_platform(std::move(backend)));
    const session::Script& script = *loaded_.script;
    const std::uint64_t frames = script.last_event ? script.last_event->frame : 0;
    // Rounded up: a last event at frame 90050 gives 901, while one at 60000 or earlier keeps
    // MIN_SPACING.
    spacing_ = std::max(MIN_SPACING, (frames + MAX_SNAPSHOTS - 1) / MAX_SNAPSHOTS);
}

std::variant<std::unique_ptr<RecordingReplay>, std::string>
RecordingReplay::open(const std::string& path) {
    LoadedScript loaded = load_script(path);
    if (!loaded.failure.empty()) {
        return loaded.failure;
    }
    if (loaded.interrupted) {
        return std::string{};
    }
    std::unique_ptr<RecordingReplay> replay(new RecordingReplay(std::move(loaded)));
    if (!replay->play_through()) {
        return "klot: " + session::quoted(path) + " holds no frame of play to watch";
    }
    return replay;
}

bool RecordingReplay::step() {
    // Starts from the poll the run stands at, so the sum covers the idle waits up to the next
    // poll: 0.02 and 0.03 give 0.05.
    platform::Wait wait = wait_;
    double seconds = 0;
    do {
        if (wait.kind == platform::WaitKind::idle) {
            seconds += wait.seconds;
        }
        wait = run_.run_until_next_wait(run_.host().answer(wait));
    } while (wait.kind != platform::WaitKind::frame && wait.kind != platform::WaitKind::ended);
    if (wait.kind == platform::WaitKind::ended) {
        // A recording that ends in a pause ends past its last poll: its picture is the last.
        live_ = false;
        frame_ = run_.frames();
        return false;
    }
    wait_ = wait;
    frame_ = run_.frames();
    step_seconds_ = seconds;
    return true;
}

bool RecordingReplay::play_through() {
    wait_ = run_.run_until_next_wait(platform::Flow::go_on);
    while (wait_.kind != platform::WaitKind::frame) {
        if (wait_.kind == platform::WaitKind::ended) {
            return false;
        }
        wait_ = run_.run_until_next_wait(run_.host().answer(wait_));
    }
    live_ = true;
    frame_ = run_.frames(); // 0: a replay's run starts switched on afresh
    snapshots_.push_back(run_.snapshot());
    std::uint64_t score = points_scored(run_.game_state());
    for (bool more = true; more;) {
        more = step();
        // An ended run is not kept, even at a multiple of the spacing, so go_to limits its index
        // to the last snapshot.
        if (more && frame_ % spacing_ == 0) {
            snapshots_.push_back(run_.snapshot());
        }
        if (const std::uint64_t now = points_scored(run_.game_state()); now != score) {
            score = now;
            points_.push_back(frame_);
        }
    }
    last_frame_ = frame_;
    go_to(0);
    return true;
}

double RecordingReplay::go_to(std::uint64_t frame) {
    frame = std::min(frame, last_frame_);
    if (frame == frame_) {
        return 0;
    }
    if (frame == frame_ + 1 && live_) {
        return step() ? step_seconds_ : 0;
    }
    const std::size_t index =
        std::min<std::size_t>(static_cast<std::size_t>(frame / spacing_), snapshots_.size() - 1);
    const std::uint64_t from = index * spacing_;
    // Restores only if stepping on cannot do or the snapshot is nearer. With spacing 600 and a
    // live run at 700, going to 1100 steps on, 1300 restores 1200, and 650 restores 600.
    if (!live_ || frame_ < from || frame_ > frame) {
        wait_ = run_.restore(snapshots_[index]);
        live_ = true;
        frame_ = run_.frames();
    }
    while (frame_ < frame && step()) {
    }
    return 0;
}

} // namespace klot::runtime
