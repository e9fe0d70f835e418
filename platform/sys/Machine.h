// What identifies this PC without storing anything on it: its computer name
// and its network adapters, as the system reports them; and the system's
// random source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sys {

// The interface types and the operational state as GetAdaptersAddresses
// reports them (IF_TYPE_*, IfOperStatus*).
inline constexpr uint32_t kAdapterEthernet = 6;
inline constexpr uint32_t kAdapterWifi = 71;
inline constexpr uint32_t kAdapterLoopback = 24;
inline constexpr uint32_t kAdapterTunnel = 131;

struct NetworkAdapter {
  std::vector<uint8_t> address;  // the physical address, as long as it is
  uint32_t type = 0;
  bool up = false;
};

class Machine {
 public:
  virtual ~Machine() = default;
  // The NetBIOS name (GetComputerName), as UTF-8; empty when it cannot be read.
  virtual std::string ComputerName() = 0;
  // Every adapter the system lists; none when the list cannot be read.
  virtual std::vector<NetworkAdapter> Adapters() = 0;
  // Eight bytes from the system's cryptographic random source, fresh at each
  // call; nullopt when the source cannot be read.
  virtual std::optional<uint64_t> RandomNumber() = 0;
};

}  // namespace lumo::sys
