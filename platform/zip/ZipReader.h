// A strict reader of ZIP archives held in memory.
//
// It reads what our packages need and refuses everything else with a ZipError
// that says why: stored (0) and deflated (8) entries, with or without data
// descriptors. Encryption, other compression methods, ZIP64, multi-disk
// archives and any disagreement between a local header and the central
// directory are refused. The layout must be the ordinary one every writer
// produces: entries back to back from offset 0, then the central directory,
// then the end record and its comment, which runs exactly to the end of the
// data. Every read is bounds-checked against the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_decompressor;

namespace lumo::zip {

// A malformed, unsupported or damaged archive; the message says what and where.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Limits {
  size_t maxEntries = 10000;
  uint64_t maxTotalUncompressed = uint64_t{512} << 20;  // 512 MiB
};

struct Entry {
  std::string name;  // the name bytes as stored in the central directory
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t localHeaderOffset = 0;
  uint32_t dataOffset = 0;  // first byte of the entry's (compressed) data

  // A folder entry: its name ends with '/' (or '\', which some writers use).
  bool IsDirectory() const;
};

// Where the end-of-central-directory record and the archive comment lie.
struct EndRecord {
  size_t offset = 0;         // first byte of the record ("PK\5\6")
  size_t commentOffset = 0;  // offset + 22
  size_t commentLength = 0;  // the record's comment length; ends at the end of the data
};

// Finds the end record whose comment ends exactly at the end of `archive`
// (the last such record when several candidates exist). Throws ZipError when
// there is none, naming the likely cause (not a ZIP archive, bytes after the
// comment, a comment length running past the end).
EndRecord FindEndRecord(std::string_view archive);

// What Extract needs besides the archive: an output buffer and the
// decompressor. A caller that extracts many entries keeps one and passes it to
// every call, so that the buffer, once grown to the largest entry, is neither
// allocated nor faulted in by the system again.
class ExtractScratch {
 public:
  ExtractScratch();
  ~ExtractScratch();
  ExtractScratch(const ExtractScratch&) = delete;
  ExtractScratch& operator=(const ExtractScratch&) = delete;

 private:
  friend class ZipReader;
  // At least `size` bytes; the contents are not kept when it grows.
  char* Buffer(size_t size);

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater_;
};

class ZipReader {
 public:
  // Parses the end record and the central directory and checks every local
  // header against it. Does not copy: `archive` must outlive the reader.
  // Throws ZipError.
  explicit ZipReader(std::string_view archive, const Limits& limits = {});

  // Entries in central-directory order.
  const std::vector<Entry>& Entries() const { return entries_; }
  const EndRecord& End() const { return end_; }
  std::string_view Comment() const { return archive_.substr(end_.commentOffset); }

  // Called with consecutive pieces of an entry's contents.
  using Sink = std::function<void(std::string_view)>;

  // Decompresses `entry` (one of Entries()) into `sink`, checking that the
  // compressed data ends exactly where it should, the size and the CRC-32.
  // Throws ZipError when the data is damaged; the sink may have received part
  // of the contents by then. Exceptions from the sink pass through unchanged.
  void Extract(const Entry& entry, const Sink& sink, ExtractScratch& scratch) const;
  void Extract(const Entry& entry, const Sink& sink) const;

 private:
  void ReadCentralDirectory(const Limits& limits);
  void CheckLocalHeaders();

  std::string_view archive_;
  EndRecord end_;
  uint32_t centralOffset_ = 0;
  std::vector<Entry> entries_;
};

// Entry name made safe for a message: control bytes shown as '?', length capped.
std::string Printable(std::string_view name);

}  // namespace lumo::zip
