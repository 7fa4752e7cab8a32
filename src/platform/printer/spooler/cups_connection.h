#pragma once

// One connection to the print server, and the requests the spooler port makes over it, as
// libcups makes them. Everything here runs on the libcups thread (cups_thread.h) and blocks it
// for as long as libcups blocks: the program's thread waits meanwhile, in the printer ports' wait
// (see platform/errand.h), and gives a call up when its time is up. The connection's waits for a
// silent server hand control back to libcups at every step, and stop at the first step after their
// call was given up. Nothing here reads the program's clock or waits for anything else.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/printer/device_id.h"
#include "platform/printer/job_following.h"
#include "platform/printer/spooler/cups_library.h"
#include "platform/printer/spooler/spooler_server.h"
#include "platform/printer/text_pages.h"

namespace labelwright {

// While libcups waits for the server it hands control back this often, to learn whether to go
// on.
inline constexpr std::chrono::milliseconds kServerAnswerStep{100};

// Loads libcups and sets what the program needs of the calling thread's libcups settings: no
// password is ever asked for, so a server that wants one refuses the request instead of
// libcups prompting on the terminal. false where libcups is not to be had.
bool prepareCups();

class CupsConnection : public ServerConnection {
 public:
  explicit CupsConnection(const Cups& cups);
  ~CupsConnection() override;
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  // One attempt to connect, of at most `limit`: to the server libcups names (CUPS_SERVER,
  // client.conf, or the local one), or with `at`, to that address under that server's name.
  // false when it failed. A server that does not answer may still take the connection.
  bool connect(std::chrono::milliseconds limit,
               const std::optional<ServerAddress>& at = {}) override;
  // Where the last connection made went.
  const std::optional<ServerAddress>& server() const override { return server_; }
  // Whether the server answers a plain request. The IPP requests of libcups wait a second for
  // a silent server before they hand control back, so a connection that must not hold the
  // program up asks this first. A connection that did not answer is closed; one the server
  // closed after its answer is made again.
  bool answers() override;
  void close();
  // Whether there is a connection that the server has not closed. A server that went away
  // has closed it, even where libcups would open a new one to a server started since.
  bool open() const override;

  // The job's state, uuid and reasons, and with `withQueue` its printer's; a connection that
  // is not open is lost.
  JobPoll pollJob(const JobIdentity& job, bool withQueue) override;
  // Cancels `job` when it is still ours and can still print.
  CancelOutcome cancelIfOurs(const JobIdentity& job) override;

  // The steps of making a job, in their order: the destination libcups picks (LPDEST,
  // PRINTER, lpoptions, then the server's default), or with `printer` the queue whose device is
  // that USB printer, and what it takes; the job, then its one document, given in pieces and
  // finished.
  Destination findDestination(const std::optional<DeviceId>& printer) override;
  CreatedJob createJob() override;
  ServerAnswer startDocument(int jobId, const char* format) override;
  ServerAnswer writeDocument(const std::string& piece) override;
  ServerAnswer finishDocument() override;

 private:
  using HttpHandle = std::unique_ptr<http_t, void (*)(http_t*)>;
  using InfoHandle = std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)>;
  using IppHandle = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

  // Called by libcups each time the server has been silent for a step.
  static int keepWaiting(http_t*, void*);
  // What a request that failed with `status` came to.
  ServerAnswer failureOf(ipp_status_t status) const;
  // Sends `request` (which libcups frees) and returns the answer when it succeeded.
  IppHandle ask(ipp_t* request);
  ipp_t* request(ipp_op_t operation, const std::string& printerUri, int jobId);
  void addReasons(const IppHandle& answer, const char* name, JobReport& report) const;
  // What a look at `job` settles without a cancel: done when it has ended or is another's,
  // unreachable when the server could not be asked; none when it can still print.
  std::optional<CancelOutcome> settledWithoutCancel(const JobIdentity& job);
  // The destination's default media, from its media-col-default: none for a raw queue.
  std::optional<PageMedia> defaultMedia() const;

  const Cups& cups_;
  HttpHandle http_;
  std::optional<ServerAddress> server_;
  cups_dest_t* dest_ = nullptr;
  InfoHandle info_;
};

// One try at a cancel still owed: connects, for at most `connectLimit`, to the address the job
// was made through, under its server's name, and cancels the job if it is still ours and can
// still print. No name is looked up, and a server that has other addresses too (`localhost`
// names ::1 and 127.0.0.1) is asked where it holds the job.
CancelOutcome tryCancel(const Cups& cups, const JobIdentity& job,
                        std::chrono::milliseconds connectLimit);

// The print server libcups reaches (CUPS_SERVER, client.conf, or the local one), called on the
// libcups thread (cups_thread.h).
std::shared_ptr<SpoolerServer> cupsServer();

}  // namespace labelwright
