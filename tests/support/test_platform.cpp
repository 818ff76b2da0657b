/*
 * Feeds the services scripted keys, bytes and window closings, so that a test never waits for real
 * input. The fixture keeps one machine over such a platform and holds it in use until the test
 * ends.
 */
#include "support/test_platform.h"

#include <array>

#include "services/screen_and_boxes.h"

namespace klot::testing {

bool TestPlatform::open_display() {
    if (!display_available) {
        return false;
    }
    display_open = true;
    return true;
}

platform::WaitEnd TestPlatform::wait_key_down(std::uint32_t ticks) {
    last_wait_ticks = ticks;
    // With no key-down left, a wait with ticks above 0 times out at once and a wait with 0 ends as
    // quit, so neither blocks.
    if (key_downs.empty()) {
        return ticks > 0 ? platform::WaitEnd::timeout : platform::WaitEnd::quit;
    }
    KeyDown down = key_downs.front();
    key_downs.pop_front();
    if (down.key) {
        keys().push(*down.key);
    }
    return platform::WaitEnd::key_down;
}

platform::InputSource TestPlatform::input_source() {
    return source ? *source : Platform::input_source();
}

std::optional<std::uint8_t> TestPlatform::read_input_byte() {
    if (input_bytes.empty()) {
        return std::nullopt;
    }
    std::uint8_t byte = input_bytes.front();
    input_bytes.pop_front();
    return byte;
}

platform::Flow TestPlatform::deliver_due_events() {
    // The whole list is searched, so entries need no order; keys due on the quitting frame are
    // still pushed first.
    for (const auto& [frame, key] : keys_at_frame) {
        if (frame == frames()) {
            keys().push(key);
        }
    }
    if (quit_at_frame && *quit_at_frame == frames()) {
        return platform::Flow::quit;
    }
    return platform::Flow::go_on;
}

void ServicesTest::SetUp() {
    use_platform(platform);
    platform.source = platform::InputSource::console;
}

void ServicesTest::TearDown() {
    in_use_.reset();
    machine_.reset();
}

void ServicesTest::use_platform(platform::Platform& host) {
    // in_use_ was built on the old machine, so it goes before emplace destroys that machine.
    in_use_.reset();
    machine_.emplace(host);
    in_use_.emplace(*machine_);
}

void ServicesTest::enter_graphics_mode() {
    const std::array<std::optional<int>, 1> options{12};
    services::set_screen_mode(options);
}

} // namespace klot::testing
