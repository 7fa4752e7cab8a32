/*
 * Measures a print run from both ends of the device port while the bytes still take their normal
 * path. TimedPort sits above a PrinterPort and CountingSystem below the device port; both pass
 * calls on and return the inner result unchanged. Their figures build up from construction and are
 * never reset, so each run needs a fresh wrapper or a difference of two readings.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/printer/printer_device.h"
#include "terminal/printer_port.h"
#include "without_terminal.h"

namespace labelwright::bench {

// Hands every byte on to another port and notes when the first one went out.
class TimedPort : public PrinterPort {
 public:
  explicit TimedPort(PrinterPort& inner) : inner_(inner) {}

  bool found() const override { return inner_.found(); }
  void initialise() override { inner_.initialise(); }
  PrinterStatus send(std::uint8_t byte) override {
    // Taken before the byte is handed on, so the time the first send itself takes belongs to the
    // run.
    if (!firstSend_) firstSend_ = std::chrono::steady_clock::now();
    // Counts attempts, whatever status comes back.
    ++bytes_;
    return inner_.send(byte);
  }
  PrinterStatus endJob() override { return inner_.endJob(); }

  std::size_t bytes() const { return bytes_; }
  std::optional<std::chrono::steady_clock::time_point> firstSend() const { return firstSend_; }

 private:
  // Borrowed, so the inner port must outlive this one.
  PrinterPort& inner_;
  std::size_t bytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> firstSend_;
};

// The real printer system, counting the calls the device port makes through it.
class CountingSystem : public PrinterSystem {
 public:
  CountingSystem() : inner_(posixPrinterSystem(pollOnly())) {}

  SystemResult open(const char* path, int flags) override {
    ++calls_;
    return inner_->open(path, flags);
  }
  void close(int fd) override {
    ++calls_;
    inner_->close(fd);
  }
  SystemResult write(int fd, std::uint8_t byte) override {
    ++calls_;
    return inner_->write(fd, byte);
  }
  SystemResult poll(int fd, short events, std::chrono::milliseconds timeout) override {
    ++calls_;
    return inner_->poll(fd, events, timeout);
  }
  SystemResult ioctlSet(int fd, unsigned long request, int value) override {
    ++calls_;
    return inner_->ioctlSet(fd, request, value);
  }
  SystemResult ioctlGet(int fd, unsigned long request, int& result) override {
    ++calls_;
    return inner_->ioctlGet(fd, request, result);
  }
  // Left out of the count, unlike the other forwarded calls.
  bool isCharacterDevice(int fd) override { return inner_->isCharacterDevice(fd); }
  std::optional<std::string> deviceId(int fd) override {
    ++calls_;
    return inner_->deviceId(fd);
  }
  // Includes the calls made while opening: 5 before a run and 25 after mean 20 for the run.
  std::size_t calls() const { return calls_; }

 private:
  std::unique_ptr<PrinterSystem> inner_;
  std::size_t calls_ = 0;
};

inline constexpr std::array<const char*, 1> kNullDevice{"/dev/null"};

}  // namespace labelwright::bench
