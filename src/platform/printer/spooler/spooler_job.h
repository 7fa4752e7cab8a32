#pragma once

// One print command's job on the print server: made at the command's first byte, given the
// command's bytes as they come, and followed to its end when the command ends. Every request
// is a call on the server thread (spooler_connection.h), waited for in the printer ports' wait
// (main's, see platform/errand.h).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer/job_following.h"
#include "platform/printer/spooler/server_thread.h"
#include "platform/printer/spooler/spooler_connection.h"
#include "platform/printer/spooler/spooler_server.h"
#include "platform/printer/text_pages.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// How often a followed job is asked for its state: at once, then after the first interval,
// each interval twice the one before up to the longest, so that a short job ends quickly and
// a long one is asked at a modest pace.
inline constexpr std::chrono::milliseconds kJobPollFirst{20};
inline constexpr std::chrono::milliseconds kJobPollLongest{250};

// The command's bytes are handed to libcups in pieces of this size.
inline constexpr std::size_t kDocumentPiece = 4096;

class SpoolerJob {
 public:
  SpoolerJob(ServerThread& thread, SpoolerServer& server, const WaitFunction& wait, Clock& clock,
             std::optional<DeviceId> printer);
  SpoolerJob(const SpoolerJob&) = delete;
  SpoolerJob& operator=(const SpoolerJob&) = delete;

  SpoolerConnection& connection() { return connection_; }

  // On a connection made: finds the destination (the default, or the queue of the USB printer
  // given), and learns whether it is a page printer.
  PrinterStatus findDestination();
  // The media of a page printer's destination, once found; none for a raw queue.
  const std::optional<PageMedia>& pageMedia() const { return destination_.media; }

  // On the destination found: makes the job, learns its uuid and starts its one document, the
  // bytes a printer device would get for a raw queue and a PDF for a page printer. The failure
  // of the first step that fails; a job made by then has its `identity()`.
  PrinterStatus create();
  const std::optional<JobIdentity>& identity() const { return identity_; }

  // Adds a byte of the command. A raw queue's document takes it as it is, handed to the server
  // in pieces of kDocumentPiece; on a page printer it goes onto the page under way, and one
  // outside every page (a line feed's) prints nothing. A document the server stops taking is
  // not failed here: the rest of the command goes nowhere, and `submitAndFollow` reports the
  // failure.
  void write(char byte);
  // On a page printer, the bytes that follow are a new page's.
  void beginPage() { pages_.emplace_back(); }

  // Ends the document (a page printer's is its pages set as a PDF) and follows the job until it
  // is decided. A connection that breaks
  // after the whole document went out is made again: the server may keep the job and print
  // it once it is back.
  JobEnd submitAndFollow();
  // Whether the server took the whole document, so that the job may print the command. Before
  // that, a job holds nothing of it: the server drops a document cut short.
  bool documentTaken() const { return follower_.has_value(); }
  // After `submitAndFollow`, when the server would not cancel the job: follows it on until it has
  // ended (see JobFollower::cannotCancel).
  JobEnd followToTheEnd();

 private:
  void writeDocument(std::string_view bytes);
  void flush();
  JobEnd follow();

  const WaitFunction& wait_;
  Clock& clock_;
  SpoolerConnection connection_;
  std::optional<DeviceId> printer_;
  Destination destination_;
  std::optional<JobIdentity> identity_;
  std::vector<TextPage> pages_;  // a page printer's, of the command
  std::string piece_;            // bytes not yet handed to libcups
  // Why the server stopped taking the document, once it has.
  std::optional<PrinterStatus> broken_;
  // Once the document was taken.
  std::optional<JobFollower> follower_;
};

}  // namespace labelwright
