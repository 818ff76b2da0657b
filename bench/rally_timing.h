#pragma once
// A headless rally to time a run's steps in, and the quickest of many short timings.

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "runtime/check_fields.h"
#include "runtime/program.h"
#include "session/backend_options.h"
#include "session/script.h"

namespace klot::bench {

// A rally of a few points with keys typed ahead every key_every frames, played as a script.
inline std::shared_ptr<const session::Script> rally_script(int key_every) {
    std::string text = "clock 12:00:00.50\n0 key space\n";
    for (int frame = 2; frame < 3000; frame += key_every) {
        text += std::to_string(frame) + (frame % 3 == 0 ? " ahead a\n" : " ahead z\n");
    }
    for (int point = 0; point < 10; ++point) {
        text += std::to_string(3000 + point) + " key space\n";
    }
    auto parsed = session::parse_script(text, "rally.txt");
    return std::make_shared<const session::Script>(std::get<session::Script>(std::move(parsed)));
}

inline double quicker(double best, double seconds) {
    return best == 0 || seconds < best ? seconds : best;
}

template <typename F> double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Plays the script headless once, on the host make_host makes of the backend's options and
// the run.
template <typename MakeHost>
void play_rally(const std::shared_ptr<const session::Script>& script, MakeHost&& make_host) {
    runtime::Options options;
    options.display = runtime::Display::headless;
    runtime::Run run(options);
    session::BackendOptions backend;
    backend.session.script = script;
    backend.session.check_fields = [&run] { return runtime::check_fields(run.game_state()); };
    run.play(make_host(backend, run));
}

} // namespace klot::bench
