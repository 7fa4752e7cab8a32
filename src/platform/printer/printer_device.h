#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>

#include "platform/errand.h"
#include "platform/printer/device_id.h"
#include "platform/printer/printer_system.h"
#include "platform/printer/printer_timeout.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The printer device, held only while a print command prints, so that other programs (the
// print server's own queue for that printer, another user) can print between the program's
// commands: the lp and usblp drivers let one process hold a device at a time.
//
// At program start the first device found is opened to find it and, by `initialise`, reset
// it, and is then closed; `found()` tells whether there was one. A device that another
// program holds at that moment is found too, but not reset. Each print command opens the
// device again at its first byte, by the same rule, and closes it when it ends or fails: a
// printer switched off and on, or a node or file made again, is met afresh by the next command.
// A device another program holds then is tried again, the keys taken in meanwhile, up to
// kPrinterTimeout, after which the command fails as timed out; when none is there at all, the
// command fails as unavailable at once. A byte that a busy device will not take is waited for
// up to kPrinterTimeout. Every wait goes through `wait`, and every time-out is read on `clock`.
//
// A command's last byte may still be on its way to the printer when write() has returned (the
// usblp driver hands it on afterwards), and closing the device then cancels it. So a device
// that cannot take a byte yet when the command ends is kept open, and the keys go on at once:
// the port's errand has the program's waits watch the device and close it as soon as it can
// take a byte. A command that comes first writes on the descriptor still open, where a printer
// that stays stuck makes its first byte time out; the program's end waits for the byte up to
// kPrinterTimeout. A file or a pipe loses nothing when it is closed, and is closed at once.
//
// A USB printer tells at start-up who made it and what it takes (its IEEE 1284 device ID):
// `identity` gives that, for the choice of the printer.
class DevicePort : public PrinterPort, public Errand {
 public:
  virtual std::optional<DeviceId> identity() const = 0;
};

std::unique_ptr<DevicePort> openPrinterDevice(WaitFunction wait, Clock& clock);

// The devices tried, in this order: the first parallel port, then the first USB printer.
// A user points the program at another printer by making /dev/lp0 refer to it.
inline constexpr std::array<const char*, 2> kPrinterDevicePaths{"/dev/lp0", "/dev/usb/lp0"};

// A device whose poll() says it can take a byte that it then refuses is asked again after
// this pause rather than at once, so that such a device is never spun on.
inline constexpr std::chrono::milliseconds kBusyRecheckInterval{20};

// How often a device that another program holds is tried again. Nothing tells the program
// when the other one lets it go.
inline constexpr std::chrono::milliseconds kHeldDeviceRetryInterval{50};

// A device that takes every byte at once never makes the program wait, and the program's
// signals and keys come in only while it waits: so a command that has handed over this many
// bytes without a wait takes them in, as a wait with no time would. At the pace of a null
// device that is about every 0.25 ms, and one system call more for 512 bytes.
inline constexpr std::size_t kLookAroundBytes = 512;

// The same over any system seam and list of paths.
std::unique_ptr<DevicePort> openPrinterDevice(std::unique_ptr<PrinterSystem> system, Clock& clock,
                                              std::span<const char* const> paths);

}  // namespace labelwright
