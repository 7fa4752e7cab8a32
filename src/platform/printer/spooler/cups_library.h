#pragma once

// libcups, loaded at the first print through the spooler: the functions the spooler port
// calls are declared from the real <cups/cups.h> and looked up in the shared object, which
// the program is not linked with, so that a program that never prints through the spooler
// neither loads nor needs it.

#include <cups/cups.h>

namespace labelwright {

// The shared object loaded.
inline constexpr const char* kCupsLibrary = "libcups.so.2";

// The libcups functions the spooler port calls.
struct Cups {
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::httpGetFd) httpGetFd = nullptr;
  decltype(&::httpClearFields) httpClearFields = nullptr;
  decltype(&::httpOptions) httpOptions = nullptr;
  decltype(&::httpUpdate) httpUpdate = nullptr;
  decltype(&::httpFlush) httpFlush = nullptr;
  decltype(&::httpGetAddress) httpGetAddress = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
  decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
};

// libcups, loaded at the first call; none where it is not installed or lacks a function.
// It is never unloaded: libcups keeps state for the life of the process.
const Cups* loadCups();

// Whether an IPP status is one of success.
inline bool succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

}  // namespace labelwright
