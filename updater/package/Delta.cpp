/*
 * Turns a signed delta archive and the installed files into the contents of a newer version's
 * changed and new files. VerifyDelta has the archive checked, then the VerifiedDelta constructor
 * parses the index and pairs the files that need a patch with their archive entries. ApplyDelta
 * walks the index in order, checks the installed files' digests and has ApplyPatch decode the
 * patches. Position ties the steps together: files[i] of the index and patchEntry_[i] speak of the
 * same file. Refusals raised along the way carry the delta step, whichever check they began in.
 */
#include "updater/package/Delta.h"

// ZSTD_getFrameHeader: the window a frame asks for.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <map>
#include <memory>

#include "base/Decimal.h"
#include "base/Lines.h"
#include "updater/package/DottedVersion.h"
#include "zip/ZipReader.h"

namespace lumo::package {
namespace {

constexpr std::string_view kEol = "\r\n";

std::string Quoted(std::string_view path) { return "\"" + zip::Printable(path) + "\""; }

// Returns the failure and leaves the throw to the caller; `line` counts from 1.
Failure LineError(size_t line, const std::string& reason) {
  return Refused(FailureStep::kDelta,
                 std::string(kDeltaIndexName) + " line " + std::to_string(line) + ": " + reason);
}

// "<key> a.b.c.d" on line `line`; returns the version.
std::string ParseVersionLine(std::string_view text, std::string_view key, size_t line) {
  const std::string prefix = std::string(key) + " ";
  if (!text.starts_with(prefix) || !ParseDottedVersion(text.substr(prefix.size()))) {
    throw LineError(line, "is not \"" + prefix + "a.b.c.d\"");
  }
  // The version stays as written, so zeros in front survive into the index.
  return std::string(text.substr(prefix.size()));
}

// "<after> <before or -> <size> <path>" on line `line`.
DeltaFile ParseFileLine(std::string_view text, size_t line, const DeltaLimits& limits) {
  std::string_view fields[3];
  // Cuts three fields at single spaces and leaves the rest as the path, so "<after> - 5 my
  // file.txt" keeps "my file.txt" whole. Two spaces in a row give an empty field, which the
  // parsing below has to turn down.
  for (std::string_view& field : fields) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) {
      throw LineError(line, "is not \"<after-sha256> <before-sha256 or -> <size> <path>\"");
    }
    field = text.substr(0, space);
    text.remove_prefix(space + 1);
  }
  DeltaFile file;
  const std::optional<Sha256Digest> after = ParseSha256Hex(fields[0]);
  if (!after) throw LineError(line, "does not begin with a SHA-256 of 64 hexadecimal digits");
  file.after = *after;
  if (fields[1] != "-") {
    file.before = ParseSha256Hex(fields[1]);
    // An empty `before` means a new file, so a digest that failed to parse must be refused here;
    // otherwise a changed file would pass for a new one.
    if (!file.before) throw LineError(line, "has neither a SHA-256 nor \"-\" as its second field");
  }
  const std::optional<uint64_t> size = ParseDecimal(fields[2], limits.maxFileBytes);
  if (!size) {
    throw LineError(line, "size \"" + zip::Printable(fields[2]) +
                              "\" is not a decimal number of at most " +
                              std::to_string(limits.maxFileBytes));
  }
  file.size = *size;
  file.path = std::string(text);
  return file;
}

}  // namespace

// Writes the fields as they stand, without checking them; the rules of the format are enforced in
// Parse.
std::string DeltaIndex::Format() const {
  std::string out = std::string(kDeltaHeader) + std::string(kEol);
  out += "from " + from + std::string(kEol);
  out += "to " + to + std::string(kEol);
  for (const DeltaFile& file : files) {
    out += Sha256Hex(file.after) + " " + (file.before ? Sha256Hex(*file.before) : "-") + " " +
           std::to_string(file.size) + " " + file.path + std::string(kEol);
  }
  return out;
}

// One pass over the index in the order its format gives (the three header
// lines, then a line per file): kept whole so that it reads as the format.
DeltaIndex DeltaIndex::Parse(std::string_view text, const DeltaLimits& limits) {
  std::vector<std::string_view> lines;
  LineReader reader(text, LineEnds::kCrLf);
  while (const auto line = reader.Next()) {
    // The line is not in `lines` yet, hence the + 1 for its number.
    if (!reader.Ended()) throw LineError(lines.size() + 1, "is not ended by CR LF");
    lines.push_back(*line);
  }
  if (lines.empty() || lines[0] != kDeltaHeader) {
    throw LineError(1, "is not \"" + std::string(kDeltaHeader) + "\"");
  }
  // Three header lines and at least one file line; this also makes lines[1] and lines[2] safe to
  // index below.
  if (lines.size() < 4) {
    throw Refused(FailureStep::kDelta, std::string(kDeltaIndexName) + " lists no file");
  }
  DeltaIndex index;
  index.from = ParseVersionLine(lines[1], "from", 2);
  index.to = ParseVersionLine(lines[2], "to", 3);
  // Equal versions are refused too, since VersionAbove is strict.
  if (!VersionAbove(index.to, index.from)) {
    throw LineError(
        3, "the delta goes from " + index.from + " to " + index.to + ", which is not above it");
  }
  for (size_t i = 3; i < lines.size(); ++i)
    index.files.push_back(ParseFileLine(lines[i], i + 1, limits));
  // Only patched files count, as unchanged ones are never decoded. With sizes capped at 64 MiB
  // (2^26), it would take 2^38 files to wrap the sum, far more than a 4 MiB index can list.
  uint64_t newBytes = 0;
  // These view the strings in index.files, which must not grow or be moved while `paths` is in
  // use.
  std::vector<std::string_view> paths;
  for (const DeltaFile& file : index.files) {
    paths.push_back(file.path);
    if (file.Patched()) newBytes += file.size;
  }
  std::vector<std::string> checked;
  try {
    checked = CheckInstallPaths(paths);
  } catch (const Failure& e) {
    throw Refused(FailureStep::kDelta, std::string(kDeltaIndexName) + ": " + e.what());
  }
  // A path is refused rather than corrected, so the index holds one spelling, the one used for the
  // patch entry and the installed file. files[0] came from the fourth line, hence i + 4.
  for (size_t i = 0; i < checked.size(); ++i) {
    if (checked[i] != paths[i]) {
      throw LineError(i + 4, "path " + Quoted(paths[i]) + " is not written as " +
                                 Quoted(checked[i]) +
                                 " (a file's relative path, '/' between folders)");
    }
  }
  if (newBytes > limits.maxNewBytes) {
    throw Refused(FailureStep::kDelta,
                  "the delta's new and changed files come to " + std::to_string(newBytes) +
                      " bytes, more than the limit of " + std::to_string(limits.maxNewBytes));
  }
  return index;
}

// Longer than most: the index's checks against the archive (index entry, one
// stored patch per changed file, no other entry) read best as one list.
VerifiedDelta::VerifiedDelta(SignedArchive archive, const DeltaLimits& limits)
    : archive_(std::move(archive)), limits_(limits) {
  // Entries are struck off as the index accounts for them, so what remains at the end belongs to
  // nothing.
  std::map<std::string_view, size_t> entries;  // by the exact name
  for (size_t i = 0; i < archive_.Entries().size(); ++i) {
    entries.emplace(archive_.Entries()[i].name, i);
  }
  const auto indexEntry = entries.find(kDeltaIndexName);
  if (indexEntry == entries.end()) {
    throw Refused(FailureStep::kDelta, "the delta holds no " + std::string(kDeltaIndexName));
  }
  const zip::Entry& indexZip = archive_.Entries()[indexEntry->second];
  // Checked before Contents is called, so an index declared too large is never read out or parsed.
  if (indexZip.uncompressedSize > limits.maxIndexBytes) {
    throw Refused(FailureStep::kDelta, std::string(kDeltaIndexName) + " is " +
                                           std::to_string(indexZip.uncompressedSize) +
                                           " bytes, more than the limit of " +
                                           std::to_string(limits.maxIndexBytes));
  }
  index_ = DeltaIndex::Parse(archive_.Contents(indexEntry->second), limits);
  entries.erase(indexEntry);

  // The 0 is a filler for unchanged files, not a mark: entry 0 can be a real entry. Ask Patched()
  // before using a slot.
  patchEntry_.assign(index_.files.size(), 0);
  for (size_t i = 0; i < index_.files.size(); ++i) {
    const DeltaFile& file = index_.files[i];
    const auto patch = entries.find(std::string(kDeltaPatchPrefix) + file.path);
    if (!file.Patched()) {
      if (patch != entries.end()) {
        throw Refused(FailureStep::kDelta, "the delta holds a patch for " + Quoted(file.path) +
                                               ", which its index lists as unchanged");
      }
      continue;
    }
    if (patch == entries.end()) {
      throw Refused(FailureStep::kDelta, "the delta holds no patch for " + Quoted(file.path));
    }
    const zip::Entry& entry = archive_.Entries()[patch->second];
    // ZIP method 0 is "stored".
    if (entry.method != 0) {
      throw Refused(FailureStep::kDelta, "the patch of " + Quoted(file.path) +
                                             " is compressed in the archive; patches are stored");
    }
    patchEntry_[i] = patch->second;
    // Once taken, an entry cannot serve a second index line.
    entries.erase(patch);
  }
  if (!entries.empty()) {
    throw Refused(FailureStep::kDelta,
                  "the delta holds the entry " + Quoted(entries.begin()->first) +
                      ", which is neither its index nor a patch the index lists");
  }
}

// A position past the last file throws std::out_of_range from at(), which is not a Failure and
// passes through the catch.
std::string VerifiedDelta::Patch(size_t file) const {
  try {
    return archive_.Contents(patchEntry_.at(file));
  } catch (const Failure& e) {
    throw Refused(FailureStep::kDelta, e.what());
  }
}

VerifiedDelta VerifiedDelta::Make(const std::function<SignedArchive()>& checkArchive,
                                  const DeltaLimits& limits) {
  try {
    // The archive is checked by a call inside the try, not beforehand, so that its refusals reach
    // the catch below.
    return VerifiedDelta(checkArchive(), limits);
  } catch (const Failure& e) {
    // The archive's refusals become the delta's; a system failure stays one.
    if (e.Kind() != FailureKind::kRefused || e.Step() == FailureStep::kDelta) throw;
    throw Refused(FailureStep::kDelta, e.what());
  }
}

VerifiedDelta VerifyDelta(std::string bytes, std::string_view publicKeyHex,
                          const DeltaLimits& limits) {
  return VerifiedDelta::Make(
      [&] {
        // Moves `bytes` away, so this function can run only once; Make calls it once, before
        // VerifyDelta returns.
        return SignedArchive::Verify(std::move(bytes), publicKeyHex, limits.archive, "delta");
      },
      limits);
}

// Longer than most: the frame's checks and the bounded decoding loop share
// the decoder's state and each refusal names the same patch.
std::string ApplyPatch(std::string_view reference, std::string_view patch, uint64_t size,
                       const std::string& path) {
  const auto refused = [&](const std::string& reason) {
    return Refused(FailureStep::kDelta, "the patch of " + Quoted(path) + " " + reason);
  };
  const auto zstdError = [](size_t code) { return std::string(ZSTD_getErrorName(code)); };
  // One frame of the real format (a skippable frame would decode to
  // nothing), whose window and size are within what the index allows. The
  // window is checked here for every frame: zstd decodes a whole frame into a
  // large enough buffer in one pass, without looking at its window.
  ZSTD_frameHeader header{};
  // Gives 0 when the header was read, an error code, or the number of bytes needed when the input
  // is too short; the tests below take the three apart.
  const size_t headerResult = ZSTD_getFrameHeader(&header, patch.data(), patch.size());
  if (ZSTD_isError(headerResult) || header.frameType != ZSTD_frame) {
    throw refused("is not a zstd frame");
  }
  if (headerResult != 0) throw refused("is cut short in its frame header");
  // 2^27 is 134217728 bytes; a window of exactly that size passes.
  if (header.windowSize > uint64_t{1} << kDeltaWindowLogMax) {
    throw refused("needs a window of " + std::to_string(header.windowSize) +
                  " bytes, more than the limit of " +
                  std::to_string(uint64_t{1} << kDeltaWindowLogMax));
  }
  if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN)
    throw refused("does not declare its size");
  // Ties the frame to the size the index was held to, before a buffer of that size is allocated.
  if (header.frameContentSize != size) {
    throw refused("declares " + std::to_string(header.frameContentSize) +
                  " bytes, but the index gives " + std::to_string(size));
  }
  // Finds the frame's end from its block headers without decoding it. On success it is at most
  // patch.size(), so the subtraction below cannot wrap.
  const size_t frame = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  if (ZSTD_isError(frame)) throw refused("is not a whole zstd frame: " + zstdError(frame));
  if (frame != patch.size()) {
    throw refused("has " + std::to_string(patch.size() - frame) + " bytes after its frame");
  }

  const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(),
                                                                   ZSTD_freeDCtx);
  if (!context) throw std::bad_alloc();
  // refPrefix does not copy the reference and applies to the next frame only, so `reference` must
  // stay alive and unchanged until the loop below ends.
  for (size_t result :
       {ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kDeltaWindowLogMax),
        ZSTD_DCtx_refPrefix(context.get(), reference.data(), reference.size())}) {
    if (ZSTD_isError(result)) throw refused("cannot be decoded: " + zstdError(result));
  }
  // One byte more than the index gives, so that a frame that would decode
  // to more shows up as filling it; nothing is ever written past it.
  std::string contents(static_cast<size_t>(size) + 1, '\0');
  ZSTD_outBuffer out{contents.data(), contents.size(), 0};
  ZSTD_inBuffer in{patch.data(), patch.size(), 0};
  // The order of the tests matters: a frame may finish in the same call that uses up the input, so
  // `left` is looked at first. Past all the tests there is both input and room left, so the next
  // call can make progress.
  for (;;) {
    const size_t left = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(left)) throw refused("does not decode: " + zstdError(left));
    if (left == 0) break;  // the frame is whole
    if (out.pos == out.size)
      throw refused("decodes to more than " + std::to_string(size) + " bytes");
    if (in.pos == in.size) throw refused("ends before its frame does");
  }
  if (out.pos != size) {
    throw refused("decodes to " + std::to_string(out.pos) + " bytes, not " + std::to_string(size));
  }
  // Drops the spare byte.
  contents.resize(out.pos);
  return contents;
}

// Nothing is handed back until the whole index has passed; a throw discards the contents decoded
// so far.
std::vector<InstallFile> ApplyDelta(const VerifiedDelta& delta,
                                    const ReadInstalledFile& readInstalled) {
  std::vector<InstallFile> out;
  for (size_t i = 0; i < delta.Index().files.size(); ++i) {
    const DeltaFile& file = delta.Index().files[i];
    std::string reference;
    if (file.before) {
      std::optional<std::string> installed = readInstalled(file.path);
      if (!installed) {
        throw Refused(FailureStep::kDelta,
                      "the installed " + Quoted(file.path) + " is missing or cannot be read");
      }
      if (installed->size() > delta.Limits().maxFileBytes) {
        throw Refused(FailureStep::kDelta, "the installed " + Quoted(file.path) + " is " +
                                               std::to_string(installed->size()) +
                                               " bytes, more than the limit of " +
                                               std::to_string(delta.Limits().maxFileBytes));
      }
      // Hashed before any decoding, so a patch never runs against a file it was not made from.
      const Sha256Digest digest = Sha256(*installed);
      if (digest != *file.before) {
        throw Refused(FailureStep::kDelta,
                      "the installed " + Quoted(file.path) +
                          " is not the file the delta starts from: its SHA-256 is " +
                          Sha256Hex(digest) + ", not " + Sha256Hex(*file.before));
      }
      // An unchanged file has now been verified and yields no output.
      if (!file.Patched()) continue;
      reference = std::move(*installed);
    }
    // For a new file `reference` is still empty.
    std::string contents = ApplyPatch(reference, delta.Patch(i), file.size, file.path);
    // The last word on the result: a frame can decode cleanly to the right length and still hold
    // other bytes.
    const Sha256Digest digest = Sha256(contents);
    if (digest != file.after) {
      throw Refused(FailureStep::kDelta, "the patch of " + Quoted(file.path) +
                                             " decodes to other bytes: SHA-256 " +
                                             Sha256Hex(digest) + ", not " + Sha256Hex(file.after));
    }
    out.push_back({file.path, std::move(contents)});
  }
  return out;
}

}  // namespace lumo::package
