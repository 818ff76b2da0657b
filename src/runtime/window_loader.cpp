/*
 * Finds the window's shared library, checks that it belongs to this program and calls its entry
 * points. The three public loaders take the same path: load_module picks a candidate file, opens
 * it and verifies its symbols, then the caller looks up the one function it needs and runs it. A
 * failure at any step of loading comes back as text to print, not as an exception.
 */
#include "runtime/window_loader.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "backends/window_module.h"

namespace klot::runtime {

namespace {

// A build without the window's libraries makes no module; it says so rather than look for one.
constexpr bool WINDOW_BUILT = KLOT_WINDOW_BUILT;

using AbiFunction = const char* (*)();
using MakeFunction = platform::Platform* (*)(session::BackendOptions*);
using StartFunction = void (*)(backends::StartRequest*);
using WatchFunction = void (*)(backends::WatchRequest*);

std::string executable_folder() {
    std::array<char, PATH_MAX> path{};
    // readlink adds no terminating zero, so the text is built from the returned length. An error
    // or an empty result falls back to the current folder.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return ".";
    }
    std::string_view text(path.data(), static_cast<std::size_t>(length));
    // "/usr/bin/klot" gives "/usr/bin". For "/klot" the result is empty, which still works because
    // the callers append a slash first.
    return std::string{text.substr(0, text.find_last_of('/'))};
}

// KLOT_WINDOW_MODULE names the module outright; else beside the executable (a build folder),
// then where an install puts it.
std::vector<std::string> module_candidates() {
    if (const char* named = std::getenv("KLOT_WINDOW_MODULE"); named != nullptr && *named != 0) {
        return {named};
    }
    const std::string folder = executable_folder();
    return {folder + "/" + backends::WINDOW_MODULE_FILE,
            folder + "/" KLOT_INSTALLED_MODULE_DIR "/" + backends::WINDOW_MODULE_FILE};
}

std::string refusal(const std::string& path, const std::string& reason) {
    return "klot: cannot load the window module '" + path + "': " + reason +
           "\nklot: reinstall klot, or play without a window: klot --headless";
}

// The window module loaded, or the line to print when it cannot be.
std::variant<void*, std::string> load_module() {
    const std::vector<std::string> candidates = module_candidates();
    // Starting from the first candidate gives the error message a path to name when none of them
    // exists.
    const std::string* found = &candidates.front();
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            found = &candidate;
            break;
        }
    }
    // A module that does exist is still tried in such a build; this answer is for when there is
    // nothing to load.
    if (!WINDOW_BUILT && ::access(found->c_str(), F_OK) != 0) {
        return std::string{
            "klot: this klot was built without a window; play with: klot --headless"};
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of in the
    // middle of a game. RTLD_LOCAL keeps the module's symbols out of later libraries' lookups.
    void* module = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = ::dlerror();
        return refusal(*found, reason != nullptr ? reason : "it does not load");
    }
    auto abi = reinterpret_cast<AbiFunction>(::dlsym(module, backends::WINDOW_MODULE_ABI_SYMBOL));
    // The ABI text is compared before any other entry point is used. Checking the other three
    // symbols here is what lets the public functions cast and call their dlsym result without a
    // null test.
    if (abi == nullptr || std::strcmp(abi(), backends::WINDOW_MODULE_ABI) != 0 ||
        ::dlsym(module, backends::WINDOW_MODULE_MAKE_SYMBOL) == nullptr ||
        ::dlsym(module, backends::WINDOW_MODULE_START_SYMBOL) == nullptr ||
        ::dlsym(module, backends::WINDOW_MODULE_WATCH_SYMBOL) == nullptr) {
        ::dlclose(module);
        return refusal(*found, "it is not the window module of this klot");
    }
    // The module stays loaded for the rest of the program: the platform's code lives in it.
    return module;
}

} // namespace

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options) {
    // Loading again is harmless: dlopen returns the same handle for a library already open and
    // raises its reference count.
    auto module = load_module();
    if (auto* failure = std::get_if<std::string>(&module)) {
        return *failure;
    }
    auto make = reinterpret_cast<MakeFunction>(
        ::dlsym(std::get<void*>(module), backends::WINDOW_MODULE_MAKE_SYMBOL));
    // The module receives a pointer to this function's own copy of the options, which ends on
    // return, so make must not keep the pointer.
    return std::unique_ptr<platform::Platform>(make(&options));
}

std::optional<std::string> run_start_screen(backends::StartRequest& request) {
    auto module = load_module();
    if (auto* failure = std::get_if<std::string>(&module)) {
        return *failure;
    }
    auto start = reinterpret_cast<StartFunction>(
        ::dlsym(std::get<void*>(module), backends::WINDOW_MODULE_START_SYMBOL));
    start(&request);
    return std::nullopt;
}

int window_rollback(int asked) {
    return asked;
}

std::optional<std::string> run_watch_window(backends::WatchRequest& request) {
    auto module = load_module();
    if (auto* failure = std::get_if<std::string>(&module)) {
        return *failure;
    }
    auto watch = reinterpret_cast<WatchFunction>(
        ::dlsym(std::get<void*>(module), backends::WINDOW_MODULE_WATCH_SYMBOL));
    watch(&request);
    return std::nullopt;
}

} // namespace klot::runtime
