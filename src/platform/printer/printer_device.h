#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <span>

#include "platform/printer/printer_system.h"
#include "platform/printer/printer_timeout.h"
#include "terminal/printer_port.h"

namespace labelwright {

// Opens the first printer device found at program start. The port is always returned;
// `found()` tells whether a device was found. At the start of each later print command the
// device is opened again by the same rule when the last command found it gone (a printer
// switched off and on) or when its path no longer names the file held (a node or file made
// again); when no device opens then, that command fails as unavailable and the next one tries
// again. A byte that a busy device will not take is waited for through `wait`, up to
// kPrinterTimeout.
std::unique_ptr<PrinterPort> openPrinterDevice(WaitFunction wait);

// The devices tried, in this order: the first parallel port, then the first USB printer.
// A user points the program at another printer by making /dev/lp0 refer to it.
inline constexpr std::array<const char*, 2> kPrinterDevicePaths{"/dev/lp0", "/dev/usb/lp0"};

// A device whose poll() says it can take a byte that it then refuses is asked again after
// this pause rather than at once, so that such a device is never spun on.
inline constexpr std::chrono::milliseconds kBusyRecheckInterval{20};

// Write errors after which the descriptor held is no use and the device may be found again by
// opening its path: a USB printer switched off or unplugged (ENODEV, or EIO from some
// drivers), a device that has gone (ENXIO), a pipe or socket whose reader has gone (EPIPE).
// The next print command opens the device again.
inline constexpr std::array<int, 4> kDeviceGoneErrors{ENODEV, EIO, ENXIO, EPIPE};
bool showsDeviceGone(int error);

// The same over any system seam and list of paths.
std::unique_ptr<PrinterPort> openPrinterDevice(std::unique_ptr<PrinterSystem> system,
                                               std::span<const char* const> paths);

}  // namespace labelwright
