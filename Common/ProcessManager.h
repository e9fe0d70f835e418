// A snapshot of the running processes: find, count and end them by executable
// name, and save the snapshot to a stream and read it back.
//
// Executable names are UTF-16 and compared on the file name only (a path never
// matches), ignoring letter case. Each record also carries a short Korean
// description of well-known system programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sys/Processes.h"

namespace lumo {

// Capacity of the name and description fields, terminator included.
inline constexpr size_t kProcessNameUnits = 260;

class TProcessRecordClass {
 public:
  // The executable name, up to its terminator.
  std::u16string szExeFile() const;
  // Stores at most 259 code units and the terminator, then sets `comment`
  // from the description table (first matching row; no match leaves it).
  void SetszExeFile(std::u16string_view name);

  const std::string& ExeFileName() const { return FExeFileName; }
  void SetExeFileName(const std::string& path) { FExeFileName = path; }

  // `comment` up to its terminator.
  std::u16string Comment() const;

  uint32_t th32ProcessID = 0;
  std::array<char16_t, kProcessNameUnits> comment{};

 private:
  std::array<char16_t, kProcessNameUnits> fszExeFile{};
  std::string FExeFileName;
};

// The description of a well-known executable name; empty for any other name.
std::u16string_view DescribeProcess(std::u16string_view exeFile);

// Letter case folded for name comparisons (ASCII, Latin-1, Greek, Cyrillic).
bool SameProcessName(std::u16string_view a, std::u16string_view b);

// GetProcess was given an index outside the snapshot.
class ProcessIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A memory stream: bytes and a position.
struct TMemoryStream {
  std::string bytes;
  size_t position = 0;
};

class TProcessManager {
 public:
  // Both lists start empty.
  explicit TProcessManager(sys::Processes& processes) : processes_(processes) {}
  TProcessManager(const TProcessManager&) = delete;
  TProcessManager& operator=(const TProcessManager&) = delete;

  int Count() const { return static_cast<int>(fProcessList.size()); }
  // The names of the snapshot with a to z upper-cased, in snapshot order.
  const std::vector<std::u16string>& FileNameList() const { return fFileNameList; }

  // Replaces the snapshot with the processes running now; an empty snapshot
  // when the system gives none.
  void Open();
  // Open, then whether any process has that executable name.
  bool ExistProcess(std::u16string_view ProcessName);
  // Open, then how many processes have that executable name.
  int CountProcess(std::u16string_view ProcessName);
  // The identifier of the first process of the current snapshot (not
  // refreshed) with that name; nullopt when there is none.
  std::optional<uint32_t> FirstProcessID(std::u16string_view ProcessName) const;
  // Ends the first process of the current snapshot (not refreshed) with that
  // name; false when there is none or the system refuses.
  bool KillProcess(std::u16string_view aProcessName);
  // Ends the process of the record at `index`; false when out of range.
  bool KillProcess(int index);
  // Ends the process with exit code 1; true when the system accepted it.
  bool KillProcessByID(uint32_t aProcessID);
  // The record at `index`; throws ProcessIndexError
  // "TProcessManger Index out of Range" outside 0 .. Count-1.
  TProcessRecordClass& GetProcess(int index);

  // Writes the count (4 bytes) and one 1044-byte record per process, little
  // endian: id (4), name (260 UTF-16 units), description (260 units). The
  // stream is emptied first and its position ends after the last record.
  void SaveToStream(TMemoryStream& MemoryStream) const;
  // Replaces the snapshot with the one in the stream. A count of 0 or less
  // means empty; otherwise records are read up to the end of the stream,
  // whatever the count says. Descriptions are recomputed from the names;
  // full paths and FileNameList are left as they are.
  void LoadFromStream(TMemoryStream& MemoryStream);

  static constexpr size_t kRecordSize = 4 + 2 * 2 * kProcessNameUnits;  // 1044

 private:
  sys::Processes& processes_;
  std::vector<std::unique_ptr<TProcessRecordClass>> fProcessList;
  std::vector<std::u16string> fFileNameList;
};

}  // namespace lumo
