#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "terminal/posix/wait_function.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The print spooler (CUPS) as the printer: the bytes of each print command are collected and
// handed to the spooler's default destination as one raw job when the command ends, and the
// job is followed until it has been printed or has failed. A failed job is cancelled; when the
// server cannot take the cancel then, it is sent again before the next job.
// libcups chooses the destination and the server as its other clients do, from LPDEST,
// PRINTER, lpoptions, CUPS_SERVER and client.conf; libcups itself is loaded only at the first
// job, so that a program that never prints through the spooler neither loads nor needs it.
//
// `beforeWait` is called at the end of each command, before the port waits for the spooler,
// so that the screen can be brought up to date first; every wait goes through `wait`, in
// steps short enough for it to keep taking in keys.
std::unique_ptr<PrinterPort> openPrinterSpooler(std::function<void()> beforeWait,
                                                WaitFunction wait = plainWait());

// The shared object loaded at the first job.
inline constexpr const char* kCupsLibrary = "libcups.so.2";

// How often a followed job is asked for its state: at once, then after the first interval,
// each interval twice the one before up to the longest, so that a short job ends quickly and
// a long one is asked at a modest pace.
inline constexpr std::chrono::milliseconds kJobPollFirst{20};
inline constexpr std::chrono::milliseconds kJobPollLongest{250};

// While libcups waits for the server it hands control back this often, so that keys are
// taken in and the time-out can be checked.
inline constexpr std::chrono::milliseconds kServerAnswerStep{100};

// A connection to a server that does not answer is tried again in attempts this long.
inline constexpr std::chrono::milliseconds kConnectAttempt{1000};

}  // namespace labelwright
