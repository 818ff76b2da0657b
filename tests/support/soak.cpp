#include "support/soak.h"

#include <array>
#include <cstdio>
#include <random>

#include "game/game.h"
#include "platform/platform.h"
#include "services/machine.h"
#include "services/tone_pause_end.h"

namespace klot::testing {

namespace {

using platform::Key;

// What a player might press: the game's keys, a few others, raw codes the key poll drops.
constexpr std::array<Key, 12> SOAK_KEYS{{
    {97, 30},  // a
    {122, 44}, // z
    {224, 72}, // Up
    {224, 80}, // Down
    {0, 72},   // numeric pad 8
    {0, 80},   // numeric pad 2
    {43, 13},  // +
    {45, 12},  // -
    {65, 30},  // A
    {32, 57},  // space
    {0, 0},    // the break key
    {253, 0},  // dropped by the key poll
}};

// Declared early because SoakPlatform calls it, while the watch it needs comes later.
void check_frame();

// Generates key presses as it goes; ends the run after the frames asked for.
class SoakPlatform final : public platform::Platform {
  public:
    SoakPlatform(std::uint64_t frames, std::uint32_t seed) : frames_(frames), random_(seed) {}

    bool open_display() override { return true; }
    void close_display() override {}
    // Presses a key at once whatever the ticks, so a wait in the game cannot hold up the run.
    platform::WaitEnd wait_key_down(std::uint32_t) override {
        press();
        return platform::WaitEnd::key_down;
    }
    // The end of every frame that does not end in a point.
    platform::Flow let_time_pass(double) override {
        check_frame();
        return platform::Flow::go_on;
    }
    platform::TimeOfDay time_of_day() override { return {12, 0, 0, 50}; }
    void bell() override {}
    platform::InputSource input_source() override { return platform::InputSource::console; }

    std::uint64_t keys_pressed = 0;

  protected:
    platform::Flow deliver_due_events() override {
        if (frames() >= frames_) {
            return platform::Flow::quit;
        }
        if (random_() % 8 == 0) {
            press();
        }
        return platform::Flow::go_on;
    }

  private:
    void press() {
        keys().push(SOAK_KEYS[random_() % SOAK_KEYS.size()]);
        ++keys_pressed;
    }

    std::uint64_t frames_;
    // The standard fixes this generator's sequence, so a seed gives the same numbers with any
    // library.
    std::minstd_rand random_;
};

// The second number in statm is the resident pages, taken as 4 KiB each: 2500 pages give 10000.
// The result is 0 when the file cannot be read.
long resident_kib() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * 4;
}

struct Watch {
    SoakResult result;
    std::uint64_t frames_asked = 0;
    std::uint64_t frames_checked = 0;
    game::Real left_score = 0;
    game::Real right_score = 0;
    long rss_after_first_tenth = 0;
    const game::GameState* state = nullptr; // the game's, as it plays
};
Watch watch;

void fail(const char* what) {
    // Keeps the first fault only; the run goes on after it.
    if (watch.result.fault.empty()) {
        watch.result.fault =
            std::string(what) + " at frame " + std::to_string(watch.frames_checked);
    }
}

// Called at the end of every frame that does not end in a point.
void check_frame() {
    const game::GameState& g = *watch.state;
    ++watch.frames_checked;
    if (g.ball_x < 12 || g.ball_x > 627 || g.ball_y < 10 || g.ball_y > 469) {
        fail("ball stamp off the screen");
    }
    const game::Real left_rise = g.left_score - watch.left_score;
    const game::Real right_rise = g.right_score - watch.right_score;
    if (left_rise < 0 || right_rise < 0 || left_rise + right_rise > 1) {
        fail("a score did not rise by one");
    }
    watch.result.points += static_cast<std::uint64_t>(left_rise + right_rise);
    watch.left_score = g.left_score;
    watch.right_score = g.right_score;
    if (watch.frames_checked == watch.frames_asked / 10) {
        watch.rss_after_first_tenth = resident_kib();
    }
}

} // namespace

SoakResult run_soak(std::uint64_t frames, std::uint32_t seed) {
    watch = Watch{};
    watch.frames_asked = frames;
    SoakPlatform machine(frames, seed);
    services::Machine pc(machine);
    const services::MachineInUse in_use(pc);
    game::Game game;
    watch.state = &game.state;
    try {
        game::play(game);
    } catch (const services::ProgramEnded&) {
    } catch (const services::RunTimeError&) {
        fail("a service refused a call of the game");
    }
    watch.result.frames = machine.frames();
    watch.result.keys = machine.keys_pressed;
    long end_rss = resident_kib();
    watch.result.peak_rss_kib = end_rss;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            std::sscanf(line, "VmHWM: %ld", &watch.result.peak_rss_kib);
        }
        std::fclose(status);
    }
    watch.result.rss_growth_kib = end_rss - watch.rss_after_first_tenth;
    return watch.result;
}

} // namespace klot::testing
