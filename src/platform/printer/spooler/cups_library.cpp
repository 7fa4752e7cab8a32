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
  static const std::optional<Cups> loaded = []() -> std::optional<Cups> {
    void* library = dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Cups cups;
#define LABELWRIGHT_LOOK_UP(name) lookUp(library, #name, cups.name)
    bool complete =
        LABELWRIGHT_LOOK_UP(httpConnect2) && LABELWRIGHT_LOOK_UP(httpClose) &&
        LABELWRIGHT_LOOK_UP(httpSetTimeout) && LABELWRIGHT_LOOK_UP(httpGetFd) &&
        LABELWRIGHT_LOOK_UP(httpClearFields) && LABELWRIGHT_LOOK_UP(httpOptions) &&
        LABELWRIGHT_LOOK_UP(httpUpdate) && LABELWRIGHT_LOOK_UP(httpFlush) &&
        LABELWRIGHT_LOOK_UP(httpGetAddress) && LABELWRIGHT_LOOK_UP(cupsSetPasswordCB2) &&
        LABELWRIGHT_LOOK_UP(cupsServer) && LABELWRIGHT_LOOK_UP(ippPort) &&
        LABELWRIGHT_LOOK_UP(cupsEncryption) && LABELWRIGHT_LOOK_UP(cupsUser) &&
        LABELWRIGHT_LOOK_UP(cupsLastError) && LABELWRIGHT_LOOK_UP(cupsGetNamedDest) &&
        LABELWRIGHT_LOOK_UP(cupsFreeDests) && LABELWRIGHT_LOOK_UP(cupsGetOption) &&
        LABELWRIGHT_LOOK_UP(cupsCopyDestInfo) && LABELWRIGHT_LOOK_UP(cupsFreeDestInfo) &&
        LABELWRIGHT_LOOK_UP(cupsCreateDestJob) && LABELWRIGHT_LOOK_UP(cupsStartDestDocument) &&
        LABELWRIGHT_LOOK_UP(cupsWriteRequestData) && LABELWRIGHT_LOOK_UP(cupsFinishDestDocument) &&
        LABELWRIGHT_LOOK_UP(cupsDoRequest) && LABELWRIGHT_LOOK_UP(ippNewRequest) &&
        LABELWRIGHT_LOOK_UP(ippAddString) && LABELWRIGHT_LOOK_UP(ippAddStrings) &&
        LABELWRIGHT_LOOK_UP(ippAddInteger) && LABELWRIGHT_LOOK_UP(ippFindAttribute) &&
        LABELWRIGHT_LOOK_UP(ippGetCount) && LABELWRIGHT_LOOK_UP(ippGetInteger) &&
        LABELWRIGHT_LOOK_UP(ippGetString) && LABELWRIGHT_LOOK_UP(ippDelete);
#undef LABELWRIGHT_LOOK_UP
    if (!complete) return std::nullopt;
    return cups;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace labelwright
