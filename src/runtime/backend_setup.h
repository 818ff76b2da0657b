#pragma once

#include <memory>

#include "files/growing_file.h"
#include "runtime/options.h"
#include "runtime/program.h"
#include "session/backend_options.h"
#include "session/script.h"

namespace klot::runtime {

// What the options ask of the backend, its callbacks reaching the run they serve, made before.
session::BackendOptions backend_options(const Options& options,
                                        std::shared_ptr<const session::Script> script,
                                        std::shared_ptr<files::GrowingFile> recording, Run& run);

} // namespace klot::runtime
