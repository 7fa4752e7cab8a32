#pragma once

// libcups, loaded at the first print through the spooler: the functions the spooler port
// calls are declared from the real <cups/cups.h> and looked up in the shared object, which
// the program is not linked with, so that a program that never prints through the spooler
// neither loads nor needs it.

#include <cups/cups.h>

namespace labelwright {

// The shared object loaded.
inline constexpr const char* kCupsLibrary = "libcups.so.2";

// The libcups functions the spooler port calls, listed once: LABELWRIGHT_CUPS_FUNCTIONS(X)
// expands X(name) for each of them, here into a member of Cups and in cups_library.cpp into its
// look-up.
#define LABELWRIGHT_CUPS_FUNCTIONS(X) \
  X(httpConnect2)                     \
  X(httpClose)                        \
  X(httpSetTimeout)                   \
  X(httpGetFd)                        \
  X(httpClearFields)                  \
  X(httpOptions)                      \
  X(httpUpdate)                       \
  X(httpFlush)                        \
  X(httpGetAddress)                   \
  X(cupsServer)                       \
  X(ippPort)                          \
  X(cupsEncryption)                   \
  X(cupsUser)                         \
  X(cupsLastError)                    \
  X(cupsSetPasswordCB2)               \
  X(cupsGetNamedDest)                 \
  X(cupsGetDests2)                    \
  X(cupsCopyDest)                     \
  X(cupsFreeDests)                    \
  X(cupsGetOption)                    \
  X(cupsFindDestDefault)              \
  X(cupsCopyDestInfo)                 \
  X(cupsFreeDestInfo)                 \
  X(cupsCreateDestJob)                \
  X(cupsStartDestDocument)            \
  X(cupsWriteRequestData)             \
  X(cupsFinishDestDocument)           \
  X(cupsDoRequest)                    \
  X(ippNewRequest)                    \
  X(ippAddString)                     \
  X(ippAddStrings)                    \
  X(ippAddInteger)                    \
  X(ippFindAttribute)                 \
  X(ippGetCount)                      \
  X(ippGetInteger)                    \
  X(ippGetString)                     \
  X(ippGetCollection)                 \
  X(ippDelete)

struct Cups {
#define LABELWRIGHT_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
  LABELWRIGHT_CUPS_FUNCTIONS(LABELWRIGHT_CUPS_MEMBER)
#undef LABELWRIGHT_CUPS_MEMBER
};

// libcups, loaded at the first call; none where it is not installed or lacks a function.
// It is never unloaded: libcups keeps state for the life of the process.
const Cups* loadCups();

// Whether an IPP status is one of success.
inline bool succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

}  // namespace labelwright
