#pragma once

// What the program's name lookups find, set up for its own mount namespace (see
// printer_namespace.h): files bound over those of /etc (`withEtcFiles`), such as an /etc/hosts
// in which `localhost` names ::1 before 127.0.0.1, and a name server that never answers
// (`SilentNameServer`), for a server name whose lookup hangs.
//
//   SilentNameServer names;
//   ASSERT_TRUE(names.ready());
//   startWith(std::nullopt, "CUPS_SERVER=printhost.invalid",
//             withEtcFiles(tmux.folder(), names.etcFiles()));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tmux_harness.h"

namespace labelwright::e2e {

// A file of /etc by its name there, and what it holds.
using EtcFile = std::pair<std::string, std::string>;

// `localhost` as a machine whose hosts file names both addresses has it: IPv6 first.
inline const EtcFile kLocalhostIPv6First{"hosts", "::1 localhost\n127.0.0.1 localhost\n"};

// A script in `folder` that binds `files` over those of /etc and then runs `program`: a
// program for withPrinter, which starts it in the program's own mount namespace.
inline std::string withEtcFiles(const std::filesystem::path& folder,
                                const std::vector<EtcFile>& files,
                                const std::string& program = LABELWRIGHT_EXECUTABLE) {
  std::string script = "#!/bin/sh\n";
  for (const auto& [name, text] : files) {
    const std::filesystem::path file = folder / ("etc-" + name);
    std::ofstream(file) << text;
    script += "mount --bind " + shellQuote(file.string()) + " " + shellQuote("/etc/" + name) +
              " || exit 1\n";
  }
  script += "exec " + shellQuote(program) + "\n";
  const std::filesystem::path path = folder / "with-etc-files";
  std::ofstream(path) << script;
  chmod(path.c_str(), 0755);
  return path.string();
}

// A name server on the loopback network that takes every question and never answers. Its
// resolv.conf names it alone and has glibc wait the longest it allows for an answer, 30
// seconds, and its nsswitch.conf looks host names up in /etc/hosts and then through it: a
// name not in /etc/hosts takes those 30 seconds to fail, as where a name server's packets
// are dropped.
class SilentNameServer {
 public:
  SilentNameServer() {
    // An address of its own on the loopback network, so that tests running at once do not
    // share one; the name server port is the only one resolv.conf can name.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    for (int tries = 0; fd_ >= 0 && tries < 16; ++tries) {
      const unsigned host =
          (static_cast<unsigned>(getpid()) * 16 + static_cast<unsigned>(tries)) % (1u << 16);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl((127u << 24) | (53u << 16) | host);
      if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        address_ = text;
        return;
      }
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool ready() const { return !address_.empty(); }

  // Whether a question has come since the last look; the questions are taken and dropped.
  bool asked() {
    bool any = false;
    char packet[512];
    while (recv(fd_, packet, sizeof packet, 0) >= 0)
      any = true;
    return any;
  }

  // The files of /etc that make the program's lookups go to this name server.
  std::vector<EtcFile> etcFiles() const {
    return {{"resolv.conf", "nameserver " + address_ + "\noptions timeout:30 attempts:1\n"},
            {"nsswitch.conf", "hosts: files dns\n"}};
  }

 private:
  int fd_ = -1;
  std::string address_;
};

}  // namespace labelwright::e2e
