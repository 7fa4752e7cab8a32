#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <span>

#include "terminal/posix/printer_system.h"
#include "terminal/printer_port.h"

namespace labelwright {

// Opens the first printer device found at program start. The port is always returned;
// `present()` tells whether a device was found. At the start of each later print command the
// device is opened again by the same rule when the last command found it gone (a printer
// switched off and on) or when its path no longer names the file held (a node or file made
// again); when no device opens then, that command fails as unavailable and the next one tries
// again. `beforeWait` is called each time a byte must wait for a busy printer, so that the
// screen can be brought up to date first; the waiting itself goes through `wait`.
std::unique_ptr<PrinterPort> openPrinterDevice(std::function<void()> beforeWait,
                                               WaitFunction wait = plainWait());

// The devices tried, in this order: the first parallel port, then the first USB printer.
// A user points the program at another printer by making /dev/lp0 refer to it.
inline constexpr std::array<const char*, 2> kPrinterDevicePaths{"/dev/lp0", "/dev/usb/lp0"};

// How long one byte may be refused by a busy device before it counts as timed out.
inline constexpr std::chrono::milliseconds kByteTimeout{10'000};

// A device whose poll() says it can take a byte that it then refuses is asked again after
// this pause rather than at once, so that such a device is never spun on.
inline constexpr std::chrono::milliseconds kBusyRecheckInterval{20};

// Write errors after which the descriptor held is no use and the device may be found again by
// opening its path: a USB printer switched off or unplugged (ENODEV, or EIO from some
// drivers), a device that has gone (ENXIO), a pipe or socket whose reader has gone (EPIPE).
// The next print command opens the device again.
inline constexpr std::array<int, 4> kDeviceGoneErrors{ENODEV, EIO, ENXIO, EPIPE};

// The same over any system seam and list of paths.
std::unique_ptr<PrinterPort> openPrinterDevice(std::unique_ptr<PrinterSystem> system,
                                               std::span<const char* const> paths,
                                               std::function<void()> beforeWait);

}  // namespace labelwright
