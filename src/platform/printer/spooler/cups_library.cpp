/*
 * Opens libcups at run time and fills a table of its functions, once and all or nothing.
 */
#include "platform/printer/spooler/cups_library.h"

#include <dlfcn.h>

#include <optional>

namespace labelwright {
namespace {

template <typename Function>
bool lookUp(void* library, const char* name, Function*& function) {
  void* symbol = dlsym(library, name);
  function = reinterpret_cast<Function*>(symbol);
  return symbol != nullptr;
}

}  // namespace

const Cups* loadCups() {
  // The static runs this once, even with several threads calling, and keeps a failure too: no
  // later call tries again.
  static const std::optional<Cups> loaded = []() -> std::optional<Cups> {
    void* library = dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Cups cups;
    bool complete = true;
// Once a name is missing, `&&` skips the remaining look-ups.
#define LABELWRIGHT_LOOK_UP(name) complete = complete && lookUp(library, #name, cups.name);
    LABELWRIGHT_CUPS_FUNCTIONS(LABELWRIGHT_LOOK_UP)
#undef LABELWRIGHT_LOOK_UP
    if (!complete) return std::nullopt;
    return cups;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace labelwright
