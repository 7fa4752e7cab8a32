#pragma once

#include <chrono>
#include <memory>

#include "platform/errand.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The print spooler (CUPS) as the printer. Each print command is one raw job on the
// spooler's default destination. At the command's first byte the port finds out whether
// there is a printer at all: libcups is loaded, the server reached, the destination found
// and the job made; a step that fails is the failure of that byte, as for a printer device.
// The bytes then go into the job's document as they come, and when the command ends the job
// is followed until it has been printed or has failed.
//
// A server that goes away while a job is followed is connected to again, for as long as a
// silent one is waited for, and the job asked for again by its id and uuid: a server started
// again keeps its jobs, but one that was killed may have lost the job and given its id to
// another. A failed job is cancelled, so that it is not printed later as well as the repeat
// the user makes; when the server cannot take the cancel, the port keeps it as its errand
// and tries again about once a second in the program's waits, and before the next job.
//
// libcups chooses the destination and the server as its other clients do, from LPDEST,
// PRINTER, lpoptions, CUPS_SERVER and client.conf; libcups itself is loaded only at the first
// job, so that a program that never prints through the spooler neither loads nor needs it.
//
// Every wait goes through `wait`, and every time-out is read on `clock`.
class SpoolerPort : public PrinterPort, public Errand {};

std::unique_ptr<SpoolerPort> openPrinterSpooler(WaitFunction wait, Clock& clock);

// How often a cancel the server could not be given is tried again.
inline constexpr std::chrono::seconds kCancelRetryInterval{1};

}  // namespace labelwright
