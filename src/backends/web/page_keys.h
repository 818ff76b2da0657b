#pragma once

#include <functional>

#include "platform/pc_keys.h"

namespace klot::backends {

// The key-downs on the page's canvas, read as PC keys, for as long as it lives; the keys the
// browser keeps for itself (reloading, full screen, developer tools) stay the browser's.
class PageKeys {
  public:
    using Receiver = std::function<void(const platform::KeyPress&)>;

    explicit PageKeys(Receiver receiver);
    ~PageKeys();
    PageKeys(const PageKeys&) = delete;
    PageKeys& operator=(const PageKeys&) = delete;

    void receive(const platform::KeyPress& press) const { receiver_(press); }

  private:
    Receiver receiver_;
};

} // namespace klot::backends
