/*
 * Parses a ZIP archive held in memory and unpacks its entries, refusing whatever is ambiguous or
 * unsupported. Construction works from the back: FindEndRecord locates the end record,
 * ReadCentralDirectory fills entries_ and centralOffset_ from it, and CheckLocalHeaders compares
 * each entry with its local header and sets its dataOffset. The order matters, since each step
 * takes its bounds from the one before. Extract relies on those checked offsets and sizes, and
 * passes the bytes to a sink while it verifies length and CRC. Failed checks throw ZipError with a
 * message naming the entry or record concerned.
 */
#include "zip/ZipReader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/LittleEndian.h"

namespace lumo::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
// The fixed parts of the three records, signature included; names, extra fields and comments of
// variable length come after them.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
// In a 32-bit size or offset field this value means that the real number is in a ZIP64 record.
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;

// Flag bits we refuse: encrypted (0), patched data (5), strong encryption (6),
// masked local headers (13).
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagPatched = 0x0020;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagMasked = 0x2000;
constexpr uint16_t kFlagDescriptor = 0x0008;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Known just so that CheckEntryKind can report such an entry as encrypted instead of as an unknown
// method.
constexpr uint16_t kMethodAes = 99;

constexpr size_t kChunk = 64 * 1024;

// Deflated entries up to this size are inflated in one call into a buffer
// of their declared size (the archive is in memory already, and one call is
// about twice as fast as zlib's stream); larger ones in pieces, so that a
// 32-bit process never needs a buffer the size of a whole large entry.
constexpr uint64_t kOneShotMax = uint64_t{32} << 20;

std::string Quoted(std::string_view name) { return "\"" + Printable(name) + "\""; }

std::string Hex32(uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  // Filled from the last digit backwards, so leading zeros stay: 0x1a2b gives "00001a2b".
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[i] = kDigits[v & 0xF];
  return out;
}

// True when an extra-field block carries a ZIP64 record. Stops quietly at a
// malformed tail: some writers pad the block with bytes that are not records.
bool HasZip64Extra(std::string_view extra) {
  size_t at = 0;
  // The length test below keeps at from passing extra.size(), so this unsigned subtraction cannot
  // wrap. The id is tested before the length, so a ZIP64 record counts even when its length is
  // wrong.
  while (extra.size() - at >= 4) {
    const uint16_t id = U16(extra, at);
    const uint16_t len = U16(extra, at + 2);
    if (id == kZip64ExtraId) return true;
    if (len > extra.size() - at - 4) break;
    at += 4 + size_t{len};
  }
  return false;
}

// The checks that a central-directory record and a local header share.
void CheckEntryKind(std::string_view name, uint16_t flags, uint16_t method, uint32_t csize,
                    uint32_t usize, std::string_view extra) {
  if (flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMasked) || method == kMethodAes) {
    throw ZipError("entry " + Quoted(name) + " is encrypted, which is not supported");
  }
  if (flags & kFlagPatched) {
    throw ZipError("entry " + Quoted(name) + " holds patched data, which is not supported");
  }
  if (method != kMethodStored && method != kMethodDeflated) {
    throw ZipError("entry " + Quoted(name) + " uses compression method " + std::to_string(method) +
                   "; only stored (0) and deflated (8) are supported");
  }
  if (csize == kSaturated32 || usize == kSaturated32 || HasZip64Extra(extra)) {
    throw ZipError("entry " + Quoted(name) + " uses ZIP64, which is not supported");
  }
}

// zlib's raw inflate stream, released on every path.
class Inflater {
 public:
  Inflater() {
    // Negative window bits select raw deflate data, without the zlib header and checksum that ZIP
    // entries do not have.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw ZipError("cannot start the inflater");
  }
  ~Inflater() { inflateEnd(&z_); }
  // A copy would end the same zlib stream a second time in its destructor.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* operator->() { return &z_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_{};
};

// Inflates `data` in one call into `out`, which must end up exactly full.
// False when that does not work out (damaged or cut-short data, a size other
// than the declared one, bytes after the end): the caller then inflates in
// pieces, which tells which of these it was.
bool InflateWhole(libdeflate_decompressor* inflater, std::string_view data, char* out,
                  size_t size) {
  // Asking for the produced count makes libdeflate accept output shorter than the buffer, so both
  // counts have to be compared: used catches bytes after the end, produced a size that is too
  // small.
  size_t used = 0, produced = 0;
  return libdeflate_deflate_decompress_ex(inflater, data.data(), data.size(), out, size, &used,
                                          &produced) == LIBDEFLATE_SUCCESS &&
         used == data.size() && produced == size;
}

}  // namespace

ExtractScratch::ExtractScratch()
    : inflater_(libdeflate_alloc_decompressor(), libdeflate_free_decompressor) {}

ExtractScratch::~ExtractScratch() = default;

// Grows when needed and is otherwise reused, so earlier contents are not kept and a pointer from
// an earlier call is invalid after growth. The test of buffer_ covers an allocation that threw
// after capacity_ had been raised.
char* ExtractScratch::Buffer(size_t size) {
  if (size > capacity_ || !buffer_) {
    buffer_.reset();  // the old one goes first: a 32-bit process has little room for both
    // At least one byte, so that the pointer is not null for an empty entry; Extract takes a
    // non-null pointer as success.
    capacity_ = std::max<size_t>(size, 1);
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  return buffer_.get();
}

bool Entry::IsDirectory() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Makes a name fit for an error message: control bytes become '?', and after 200 bytes the rest is
// replaced by "...".
std::string Printable(std::string_view name) {
  constexpr size_t kMax = 200;
  std::string out;
  for (char c : name.substr(0, kMax)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  if (name.size() > kMax) out += "...";
  return out;
}

// Scans backwards for a signature whose comment ends exactly at the end of the archive. A
// signature that merely occurs inside the comment is passed over unless its own length field fits
// as well.
EndRecord FindEndRecord(std::string_view archive) {
  const size_t n = archive.size();
  if (n < kEndSize) {
    throw ZipError("not a ZIP archive: " + std::to_string(n) + " bytes are too few for one");
  }
  // The comment length is a 16-bit field, which bounds the search. For 100000 bytes the scan runs
  // from 99978 down to 34443; for 100 bytes it runs down to 0.
  const size_t lowest = n - kEndSize > kMaxComment ? n - kEndSize - kMaxComment : 0;
  bool seen = false;
  size_t firstEnd = 0;  // where the comment of the record nearest the end would end
  for (size_t at = n - kEndSize;; --at) {
    if (U32(archive, at) == kEndSig) {
      const size_t commentLength = U16(archive, at + 20);
      const size_t end = at + kEndSize + commentLength;
      if (end == n) return EndRecord{at, at + kEndSize, commentLength};
      if (!seen) {
        seen = true;
        firstEnd = end;
      }
    }
    // Tested here and not in the loop header, because at is unsigned and would wrap below 0 when
    // lowest is 0.
    if (at == lowest) break;
  }
  if (!seen) throw ZipError("not a ZIP archive: no end of central directory record");
  // An end equal to n has returned above, so from here firstEnd lies either before or past the end
  // of the archive.
  if (firstEnd < n) {
    throw ZipError(std::to_string(n - firstEnd) +
                   " bytes follow the archive comment (or its length field is wrong)");
  }
  throw ZipError("the archive comment length runs " + std::to_string(firstEnd - n) +
                 " bytes past the end of the file");
}

ZipReader::ZipReader(std::string_view archive, const Limits& limits) : archive_(archive) {
  end_ = FindEndRecord(archive_);
  ReadCentralDirectory(limits);
  CheckLocalHeaders();
}

void ZipReader::ReadCentralDirectory(const Limits& limits) {
  const size_t at = end_.offset;
  // The ZIP64 locator is 20 bytes long and stands directly before the end record.
  if (at >= 20 && U32(archive_, at - 20) == kZip64LocatorSig) {
    throw ZipError("ZIP64 archives are not supported");
  }
  const uint16_t disk = U16(archive_, at + 4);
  const uint16_t centralDisk = U16(archive_, at + 6);
  const uint16_t entriesHere = U16(archive_, at + 8);
  const uint16_t entriesTotal = U16(archive_, at + 10);
  const uint32_t centralSize = U32(archive_, at + 12);
  const uint32_t centralOffset = U32(archive_, at + 16);
  if (entriesHere == 0xFFFF || entriesTotal == 0xFFFF || centralSize == kSaturated32 ||
      centralOffset == kSaturated32) {
    throw ZipError("ZIP64 archives are not supported");
  }
  if (disk != 0 || centralDisk != 0 || entriesHere != entriesTotal) {
    throw ZipError("archives split over several disks are not supported");
  }
  // Checked before the reserve below, so the count in the file cannot ask for more memory than the
  // limits allow.
  if (entriesTotal > limits.maxEntries) {
    throw ZipError("the archive has " + std::to_string(entriesTotal) + " entries, more than " +
                   std::to_string(limits.maxEntries));
  }
  // Added in 64 bits: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10. Equality also shows that
  // the directory starts no later than the end record, which the parsing below relies on.
  if (uint64_t{centralOffset} + centralSize != at) {
    throw ZipError("the central directory (offset " + std::to_string(centralOffset) + ", size " +
                   std::to_string(centralSize) + ") does not end where the end record begins (" +
                   std::to_string(at) + ")");
  }
  centralOffset_ = centralOffset;

  uint64_t total = 0;
  size_t p = centralOffset;
  entries_.reserve(entriesTotal);
  for (size_t i = 0; i < entriesTotal; ++i) {
    const std::string which = "central directory record " + std::to_string(i + 1);
    // Bounded by the end record's offset, not by the archive size, so that a record cannot reach
    // into the end record.
    if (!Within(p, kCentralSize, at)) throw ZipError(which + " is cut short");
    if (U32(archive_, p) != kCentralSig) throw ZipError(which + " has no valid signature");
    Entry e;
    e.flags = U16(archive_, p + 8);
    e.method = U16(archive_, p + 10);
    e.crc32 = U32(archive_, p + 16);
    e.compressedSize = U32(archive_, p + 20);
    e.uncompressedSize = U32(archive_, p + 24);
    const size_t nameLength = U16(archive_, p + 28);
    const size_t extraLength = U16(archive_, p + 30);
    const size_t commentLength = U16(archive_, p + 32);
    const uint16_t diskStart = U16(archive_, p + 34);
    e.localHeaderOffset = U32(archive_, p + 42);
    const size_t variable = nameLength + extraLength + commentLength;
    if (!Within(p + kCentralSize, variable, at)) throw ZipError(which + " is cut short");
    e.name = std::string(archive_.substr(p + kCentralSize, nameLength));
    const std::string_view extra = archive_.substr(p + kCentralSize + nameLength, extraLength);

    CheckEntryKind(e.name, e.flags, e.method, e.compressedSize, e.uncompressedSize, extra);
    if (e.localHeaderOffset == kSaturated32) {
      throw ZipError("entry " + Quoted(e.name) + " uses ZIP64, which is not supported");
    }
    if (diskStart != 0) throw ZipError("archives split over several disks are not supported");
    if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) {
      throw ZipError("stored entry " + Quoted(e.name) +
                     " has different compressed and uncompressed sizes");
    }
    if (e.IsDirectory() && e.uncompressedSize != 0) {
      throw ZipError("folder entry " + Quoted(e.name) + " has contents");
    }
    // A 64-bit sum of fewer than 65535 sizes of 32 bits cannot overflow. These are declared sizes,
    // but Extract refuses to produce more than declared, so the limit holds for the real output
    // too.
    total += e.uncompressedSize;
    if (total > limits.maxTotalUncompressed) {
      throw ZipError("the entries unpack to more than " +
                     std::to_string(limits.maxTotalUncompressed) + " bytes");
    }
    entries_.push_back(std::move(e));
    p += kCentralSize + variable;
  }
  // The checks in the loop keep p from passing at, so a difference means bytes left over after the
  // last record.
  if (p != at) {
    throw ZipError("the central directory holds " + std::to_string(at - p) +
                   " bytes more than its " + std::to_string(entriesTotal) + " records");
  }
}

void ZipReader::CheckLocalHeaders() {
  struct Span {
    uint64_t begin, end;
    // Points into entries_, which must not grow or be reordered while the spans are in use; the
    // sort below moves just the spans.
    const Entry* entry;
  };
  std::vector<Span> spans;
  spans.reserve(entries_.size());
  // Headers, data and descriptors have to end before the central directory begins.
  const uint64_t limit = centralOffset_;

  for (Entry& e : entries_) {
    const std::string which = "entry " + Quoted(e.name);
    const uint64_t p = e.localHeaderOffset;
    if (!Within(p, kLocalSize, limit)) {
      throw ZipError(which + ": its local header lies outside the entry area");
    }
    if (U32(archive_, p) != kLocalSig) throw ZipError(which + ": no local header at its offset");
    const uint16_t flags = U16(archive_, p + 6);
    const uint16_t method = U16(archive_, p + 8);
    const uint32_t crc = U32(archive_, p + 14);
    const uint32_t csize = U32(archive_, p + 18);
    const uint32_t usize = U32(archive_, p + 22);
    const size_t nameLength = U16(archive_, p + 26);
    const size_t extraLength = U16(archive_, p + 28);
    if (!Within(p + kLocalSize, nameLength + extraLength, limit)) {
      throw ZipError(which + ": its local header is cut short");
    }
    const std::string_view name = archive_.substr(p + kLocalSize, nameLength);
    const std::string_view extra = archive_.substr(p + kLocalSize + nameLength, extraLength);
    if (name != e.name) {
      throw ZipError(which + ": the local header names it " + Quoted(name));
    }
    // Repeated for the local header, whose extra field is separate from the central one and may
    // hold a ZIP64 record of its own.
    CheckEntryKind(e.name, flags, method, csize, usize, extra);
    if (flags != e.flags) {
      throw ZipError(which + ": the local header's flags differ from the central directory's");
    }
    if (method != e.method) {
      throw ZipError(which + ": the local header's method differs from the central directory's");
    }
    // With a data descriptor the local header may leave CRC and sizes zero.
    const bool descriptor = (flags & kFlagDescriptor) != 0;
    auto agrees = [descriptor](uint32_t local, uint32_t central) {
      return local == central || (descriptor && local == 0);
    };
    if (!agrees(crc, e.crc32) || !agrees(csize, e.compressedSize) ||
        !agrees(usize, e.uncompressedSize)) {
      throw ZipError(which +
                     ": the local header's CRC or sizes differ from the central directory's");
    }

    const uint64_t data = p + kLocalSize + nameLength + extraLength;
    if (!Within(data, e.compressedSize, limit)) {
      throw ZipError(which + ": its data runs past the entry area");
    }
    // The cast loses nothing: data is at most limit, which came from a 32-bit field.
    e.dataOffset = static_cast<uint32_t>(data);
    uint64_t end = data + e.compressedSize;
    if (descriptor) {
      // The format makes the descriptor's signature optional, so it takes 16 bytes with one and 12
      // without. The values after the signature must match too, because a CRC may happen to equal
      // the signature; the shorter form is then tried.
      auto matches = [&](uint64_t at) {
        return Within(at, 12, limit) && U32(archive_, at) == e.crc32 &&
               U32(archive_, at + 4) == e.compressedSize &&
               U32(archive_, at + 8) == e.uncompressedSize;
      };
      if (Within(end, 4, limit) && U32(archive_, end) == kDescriptorSig && matches(end + 4)) {
        end += 16;
      } else if (matches(end)) {
        end += 12;
      } else {
        throw ZipError(which +
                       ": its data descriptor is missing or differs from the central "
                       "directory");
      }
    }
    spans.push_back(Span{p, end, &e});
  }

  // Entries must tile the area before the central directory exactly: no
  // overlaps (one byte read for two entries) and no unexplained bytes.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  // If the first entry covers 0 to 50, the next must begin at 50: 40 is an overlap, and 60 leaves
  // 10 unexplained bytes. With no entries, the central directory has to start at 0.
  uint64_t expected = 0;
  for (const Span& s : spans) {
    if (s.begin < expected) {
      throw ZipError("entry " + Quoted(s.entry->name) + " overlaps the entry before it");
    }
    if (s.begin > expected) {
      throw ZipError(std::to_string(s.begin - expected) + " unexplained bytes lie before entry " +
                     Quoted(s.entry->name));
    }
    expected = s.end;
  }
  if (expected != limit) {
    throw ZipError(std::to_string(limit - expected) +
                   " unexplained bytes lie before the central directory");
  }
}

void ZipReader::Extract(const Entry& entry, const Sink& sink) const {
  // Sets up a decompressor and a buffer for this one call; to unpack many entries, pass the same
  // scratch to the other overload.
  ExtractScratch scratch;
  Extract(entry, sink, scratch);
}

// The sink may receive bytes before the final length and CRC checks, so the caller must treat them
// as provisional until this returns without throwing.
void ZipReader::Extract(const Entry& entry, const Sink& sink, ExtractScratch& scratch) const {
  const std::string_view data = archive_.substr(entry.dataOffset, entry.compressedSize);
  const std::string which = "entry " + Quoted(entry.name);
  uint32_t crc = 0;
  uint64_t produced = 0;
  auto emit = [&](const char* bytes, size_t n) {
    if (n == 0) return;
    // produced never exceeds the declared size, so the subtraction cannot wrap. The check comes
    // before the sink call, so the sink is not given surplus bytes.
    if (n > entry.uncompressedSize - produced) {
      throw ZipError(which + ": unpacks to more than its declared " +
                     std::to_string(entry.uncompressedSize) + " bytes");
    }
    crc = libdeflate_crc32(crc, bytes, n);
    produced += n;
    sink(std::string_view(bytes, n));
  };

  const char* whole = nullptr;
  if (entry.method == kMethodDeflated && entry.uncompressedSize <= kOneShotMax &&
      scratch.inflater_) {
    const auto size = static_cast<size_t>(entry.uncompressedSize);
    char* out = scratch.Buffer(size);
    // A failure is not reported here: whole stays null and the stream below inflates the entry
    // again from its start. Nothing has gone to the sink yet, so no bytes are delivered twice.
    if (InflateWhole(scratch.inflater_.get(), data, out, size)) whole = out;
  }
  if (whole) {
    emit(whole, static_cast<size_t>(entry.uncompressedSize));
  } else if (entry.method == kMethodStored) {
    // 150000 stored bytes go out as 65536, 65536 and 18928. An empty entry skips the loop, and its
    // CRC stays 0.
    for (size_t at = 0; at < data.size(); at += kChunk) {
      emit(data.data() + at, std::min(kChunk, data.size() - at));
    }
  } else {
    Inflater z;
    // zlib declares the input pointer without const but just reads from it.
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z->avail_in = static_cast<uInt>(data.size());
    std::vector<char> buffer(kChunk);
    for (;;) {
      z->next_out = reinterpret_cast<Bytef*>(buffer.data());
      z->avail_out = static_cast<uInt>(buffer.size());
      const int rc = inflate(z.get(), Z_NO_FLUSH);
      // Comes before rc is looked at, because the call that returns Z_STREAM_END may also have
      // delivered the last bytes.
      emit(buffer.data(), buffer.size() - z->avail_out);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK) continue;
      // The whole input was supplied at the start and the output buffer is fresh on each round, so
      // no progress with no input left means the data stops early.
      if (rc == Z_BUF_ERROR && z->avail_in == 0) {
        throw ZipError(which + ": its compressed data is cut short");
      }
      if (rc == Z_MEM_ERROR) throw ZipError(which + ": out of memory while inflating");
      throw ZipError(which + ": its compressed data is damaged" +
                     (z->msg ? std::string(" (") + z->msg + ")" : std::string()));
    }
    if (z->avail_in != 0) {
      throw ZipError(which + ": " + std::to_string(z->avail_in) +
                     " bytes follow the end of its compressed data");
    }
  }
  // Catches entries that come out too short; emit has already refused those that run over.
  if (produced != entry.uncompressedSize) {
    throw ZipError(which + ": unpacks to " + std::to_string(produced) +
                   " bytes instead of the declared " + std::to_string(entry.uncompressedSize));
  }
  if (crc != entry.crc32) {
    throw ZipError(which + ": CRC-32 mismatch (recorded " + Hex32(entry.crc32) + ", computed " +
                   Hex32(crc) + ")");
  }
}

}  // namespace lumo::zip
