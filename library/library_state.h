// The library's process-wide state: its one connection, the programmer found
// on it, and what the host set (family, switch event). Internal to the
// library's code; how the state ends is library_lifetime.cpp's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/catalogue/catalogue.h"
#include "core/discovery/port_discovery.h"
#include "core/link/connection.h"
#include "image/memory_image.h"
#include "library/open_failure.h"

namespace qmx {

class Library {
 public:
  Library();

  Connection& Link() { return link_; }
  const BitReversal& Reverse() const { return reverse_; }
  int Family() const { return family_; }
  int Switch() const { return switchState_.load(); }
  intptr_t SetEvent(intptr_t fd) {
    switchFd_.store(fd);
    return fd;
  }

  // Finds and opens the programmer's port unless open, and asks its name
  // until it has answered once.
  bool OpenConnection();
  void CloseConnection();
  // SET_MODE, for a family the programmer's model takes.
  bool SelectMode(int family, int variant, int writeTime);

  OpenFailure LastOpenFailure() const { return openFailure_; }
  void OpenSucceeded() { openFailure_ = OpenFailure::kNone; }

 private:
  bool Failed(OpenFailure why);
  void OnSwitch(bool pressed);

  std::unique_ptr<DeviceListProvider> provider_;
  PortDiscovery discovery_;
  Connection link_;
  BitReversal reverse_;
  std::string name_;
  bool named_ = false;  // the name answer came (the model may still be unknown)
  int model_ = kModelUnknown;
  OpenFailure openFailure_ = OpenFailure::kNone;
  int family_ = kFamilyMicrowire;
  std::atomic<int> switchState_{0};
  std::atomic<intptr_t> switchFd_{0};
};

// The one instance, built with the library's image.
Library& State();

}  // namespace qmx
