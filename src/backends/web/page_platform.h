#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "backends/web/page_controls.h"
#include "backends/web/page_keys.h"
#include "platform/pc_keys.h"
#include "session/backend_options.h"
#include "session/session.h"
#include "session/waits.h"

namespace klot::backends {

// The host in a web page: the screen in a canvas, the keyboard from the page's key
// events, the bell through the page's audio, and machine time following the page's clock.
// The game's loop blocks as on the desktop; every wait yields to the browser through one
// sleep, so key events and painting happen while the game waits.
class PagePlatform final : public platform::Platform, private session::Host {
  public:
    explicit PagePlatform(session::BackendOptions options);
    ~PagePlatform() override;
    PagePlatform(const PagePlatform&) = delete;
    PagePlatform& operator=(const PagePlatform&) = delete;

    bool open_display() override;
    void close_display() override;
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override;
    platform::TimeOfDay time_of_day() override { return session_.time_of_day(); }
    void bell() override;
    platform::InputSource input_source() override;
    std::optional<std::uint8_t> read_input_byte() override;

    // A key-down from the page, already read as a PC key; delivered at the next wake.
    void key_down(const platform::KeyPress& press) { arrived_.push_back(press); }
    // A touch zone is pressed or let go; its presses come at the next wake.
    void touch(int side, bool up, bool held);
    // The run ends at the next wake, as closing the window ends it.
    void request_quit();
    // Writes the state JSON where the page reads it.
    void save_state_for_page();

  protected:
    platform::Flow deliver_due_events() override;

  private:
    platform::Flow flow() const { return quit_ ? platform::Flow::quit : platform::Flow::go_on; }
    // Yields to the browser for about this long, then delivers the keys that came meanwhile.
    // While the page is hidden the machine stands still: the sleep lasts until it is shown.
    void sleep(double milliseconds);
    void sleep_until(double deadline_ms);
    void deliver_arrived();
    // The pads as the browser sees them now, and the presses touch and pads have due.
    void take_controls();
    void deliver(const platform::KeyPress& press);
    // The host the waits run on: the page's clock, its key events, the yields to the browser.
    Seconds now() override;
    void wait_for_events(Seconds until) override;
    void take_arrived() override { deliver_arrived(); }
    bool quitting() const override { return quit_; }
    // The page offers the next run and the recording once a run ends: a played-out script ends.
    bool stays_after_script() const override { return false; }
    void present();
    // A networked match: the inputs of its first frames go out; it says goodbye. The page's
    // first module plays none and leaves them out (page_match_none.cpp).
    void start_match();
    void finish_match();
    // A key of this side in a networked match: the other side must see it too, so it goes out
    // with the next frame's input.
    void take_own_key(const platform::KeyPress& press);
    // A frame of a networked match: this side's keys go out, both sides' come in.
    platform::Flow run_match_frame();
    // A pause of a networked match, which both sides end together.
    platform::WaitEnd wait_match_pause(std::uint32_t ticks);
    // Called while the match waits for the other side: the page stays shown.
    bool while_waiting();

    session::BackendOptions options_;
    session::Session session_;
    session::Waits waits_;
    std::deque<platform::KeyPress> arrived_;
    std::vector<platform::KeyPress> own_keys_; // in a networked match, for the next frame
    PageControls controls_;
    std::optional<PageKeys> keys_;      // while the display is open
    std::vector<std::uint8_t> rgba_;    // the picture as the canvas takes it
    std::optional<double> deadline_ms_; // when the machine time passed so far is due
    double last_yield_ms_ = 0;
    bool quit_ = false;
};

} // namespace klot::backends
