#pragma once

#include <chrono>
#include <memory>

#include "platform/errand.h"
#include "platform/printer/device_id.h"
#include "platform/printer/spooler/spooler_server.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The print spooler (CUPS) as the printer. Each print command is one job on the spooler's
// default destination. At the command's start the port finds out whether there is a printer
// at all: libcups is loaded, the server reached and the destination found; a step that fails
// is the failure of the command's first byte, as for a printer device. A raw queue's job is
// made then, and takes the bytes as they come. A destination that reports its media (a queue
// with a driver) is a page printer: its job is made at the command's first form, each form is
// a page, and the pages go to it as one PDF document when the command ends; a command with no
// form (a line feed) makes no job. A server that wants a password for a job fails the command
// so: the program has none to give, and asks for none. When the command ends the job is
// followed until it has been printed or has failed.
//
// A server that goes away while a job is followed is connected to again, at the address the
// job was made through, for as long as a silent one is waited for, and the job asked for again
// by its id and uuid: a server started again keeps its jobs, but one that was killed may have
// lost the job and given its id to another. A failed job is cancelled, so that it is not
// printed later as well as the repeat the user makes. When the server cannot be asked, the
// port keeps the cancel as its errand and tries again about once a second in the program's
// waits, and before the next job, each time at the address the job was made through.
//
// A server that answers and refuses the cancel (it wants a password for it) keeps a job that
// may yet print. The command is then not reported as failed: it goes on following the job
// until it has ended, and reports what became of it. A cancel owed since the server fell
// silent and refused once it answers again is asked again until the job has ended, and each
// next command fails meanwhile, so that the job is not printed twice. A job that holds
// nothing of its command (refused before the server took the whole document) prints nothing
// of it, and its cancel is let go.
//
// libcups chooses the destination and the server as its other clients do, from LPDEST,
// PRINTER, lpoptions, CUPS_SERVER and client.conf; libcups itself is loaded only at the first
// job, so that a program that never prints through the spooler neither loads nor needs it.
//
// libcups is called on a thread of its own, started at the first job (cups_thread.h), so that
// no name lookup, connect or request ever holds the program outside the printer ports' wait (see
// platform/errand.h). Every wait goes through `wait`, and every time-out is read on `clock`.
//
// With `printer`, the destination is the queue whose device is that USB printer, not the
// default.
class SpoolerPort : public PrinterPort, public Errand {
 public:
  // Starts a command on the destination and tells whether it is a page printer, whose command
  // then goes on with the port's next call; false, with no command under way and no job made,
  // where the destination is none, cannot be reached, or is a raw queue.
  virtual bool startsOnPagePrinter() = 0;
};

std::unique_ptr<SpoolerPort> openPrinterSpooler(WaitFunction wait, Clock& clock,
                                                std::optional<DeviceId> printer = {});

// The same port on `server`, whose calls run on the thread it starts (spooler_server.h): the
// real one is libcups's, on a thread of its own; tests give a scripted one.
std::unique_ptr<SpoolerPort> openPrinterSpooler(std::shared_ptr<SpoolerServer> server,
                                                WaitFunction wait, Clock& clock,
                                                std::optional<DeviceId> printer = {});

}  // namespace labelwright
