/*
 * Answers questions about the local computer: its name, its network adapters and a random 64-bit
 * number. Nothing is kept between calls, so the methods can be called in any order. A refused
 * system call is not thrown but comes back as an empty name, an empty list or nullopt.
 */
#include <winsock2.h>
// winsock2.h before windows.h and iphlpapi.h.
#include <windows.h>

#include <iphlpapi.h>
#include <ntsecapi.h>

#include <vector>

#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::win32 {

namespace {

class WinMachine : public sys::Machine {
 public:
  std::string ComputerName() override {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the capacity with the terminator and comes back as the length without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return Narrow(std::wstring_view(name, size));
  }

  std::vector<sys::NetworkAdapter> Adapters() override {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    // The list can grow between the two calls; a few tries with the size asked for.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as overflow so that the loop is entered; a further try follows only when the call
    // found the buffer too small and raised size.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer.resize(size);
      result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<sys::NetworkAdapter> adapters;
    if (result != NO_ERROR) return adapters;
    // The entries are linked by pointers into buffer, so what is wanted is copied out.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
      sys::NetworkAdapter adapter;
      adapter.address.assign(a->PhysicalAddress, a->PhysicalAddress + a->PhysicalAddressLength);
      adapter.type = a->IfType;
      adapter.up = a->OperStatus == IfOperStatusUp;
      adapters.push_back(std::move(adapter));
    }
    return adapters;
  }

  std::optional<uint64_t> RandomNumber() override {
    uint64_t value = 0;
    if (!RtlGenRandom(&value, sizeof value)) return std::nullopt;
    return value;
  }
};

}  // namespace

std::unique_ptr<sys::Machine> CreateMachine() { return std::make_unique<WinMachine>(); }

}  // namespace lumo::win32
