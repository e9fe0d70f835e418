#include "tools/pack/DeltaMaker.h"

// The experimental ZSTD_c_deterministicRefPrefix; Debian's libzstd is of the
// same release as the headers, so its value is the library's.
#define ZSTD_STATIC_LINKING_ONLY
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>

#include "tools/pack/PackTool.h"
#include "updater/package/Delta.h"

namespace lumo::pack {
namespace {

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The fields a local header and its central record share, from "version
// needed" to the extra field's length.
std::string CommonFields(const std::string& name, const std::string& data) {
  constexpr uint32_t kUtf8Names = 0x0800;
  constexpr uint32_t kJanuaryFirst1980 = (0 << 9) | (1 << 5) | 1;  // DOS date; time 00:00
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  std::string out;
  Put16(out, 20);  // version needed: 2.0
  Put16(out, ascii ? 0 : kUtf8Names);
  Put16(out, 0);  // stored
  Put16(out, 0);  // time
  Put16(out, kJanuaryFirst1980);
  Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                         static_cast<uInt>(data.size()))));
  Put32(out, static_cast<uint32_t>(data.size()));  // compressed
  Put32(out, static_cast<uint32_t>(data.size()));  // uncompressed
  Put16(out, static_cast<uint32_t>(name.size()));
  Put16(out, 0);  // extra field
  return out;
}

void CheckZstd(size_t result, const char* what) {
  if (ZSTD_isError(result)) {
    throw PackError(std::string("zstd cannot ") + what + ": " + ZSTD_getErrorName(result));
  }
}

// The smallest window log whose window spans `bytes`, within zstd's least
// and the decoders' greatest.
int WindowLogFor(uint64_t bytes) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < package::kDeltaWindowLogMax && (uint64_t{1} << log) < bytes) ++log;
  return log;
}

}  // namespace

FileTree ReadFileTree(const std::string& root) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(root)) throw PackError(root + " is not a folder");
  FileTree files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.emplace(entry.path().lexically_relative(root).generic_string(),
                  ReadFile(entry.path().string()));
  }
  return files;
}

std::string MakePatch(std::string_view reference, std::string_view target) {
  const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(),
                                                                   ZSTD_freeCCtx);
  if (!context) throw PackError("zstd cannot make its compression context");
  ZSTD_CCtx* const cctx = context.get();
  CheckZstd(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19), "set the level");
  // The window reaches back from the target's end to the reference's start.
  CheckZstd(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog,
                                   WindowLogFor(uint64_t{reference.size()} + target.size())),
            "set the window");
  // Long-distance matching, as the command-line tool's --long: it finds runs
  // moved further back than the match finder reaches. (On two builds of the
  // launcher it saves a few bytes only; it costs nothing there either.)
  CheckZstd(ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, ZSTD_ps_enable),
            "enable long-distance matching");
  // The same frame whether or not the two buffers happen to be adjacent in memory.
  CheckZstd(ZSTD_CCtx_setParameter(cctx, ZSTD_c_deterministicRefPrefix, 1),
            "make the prefix deterministic");
  CheckZstd(ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1), "declare the size");
  CheckZstd(ZSTD_CCtx_refPrefix(cctx, reference.data(), reference.size()), "take the reference");
  std::string frame(ZSTD_compressBound(target.size()), '\0');
  const size_t size =
      ZSTD_compress2(cctx, frame.data(), frame.size(), target.data(), target.size());
  CheckZstd(size, "compress");
  frame.resize(size);
  return frame;
}

std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  std::string out;
  std::string central;
  for (const auto& [name, data] : entries) {
    if (data.size() > kMax32 || name.size() > 0xFFFF) {
      throw PackError("the entry " + name + " does not fit a ZIP archive");
    }
    const uint64_t offset = out.size();
    const std::string common = CommonFields(name, data);
    Put32(out, 0x04034b50);
    out += common;
    out += name;
    out += data;
    Put32(central, 0x02014b50);
    Put16(central, 20);  // made by: 2.0
    central += common;
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, static_cast<uint32_t>(offset));
    central += name;
    if (out.size() > kMax32) throw PackError("the archive would be over 4 GiB");
  }
  if (entries.size() > 0xFFFF || out.size() + central.size() > kMax32) {
    throw PackError("the archive would be over what a ZIP archive without ZIP64 can hold");
  }
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // the central directory's disk
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);  // comment
  return out;
}

std::string MakeDelta(const FileTree& oldFiles, const FileTree& newFiles, std::string_view from,
                      std::string_view to) {
  package::DeltaIndex index{std::string(from), std::string(to), {}};
  for (const auto& [path, bytes] : newFiles) {
    package::DeltaFile& file = index.files.emplace_back();
    file.path = path;
    file.after = package::Sha256(bytes);
    file.size = bytes.size();
    const auto old = oldFiles.find(path);
    if (old == oldFiles.end()) continue;
    if (old->second.size() > package::kMaxDeltaFileBytes) {
      throw PackError("the old " + path + " is " + std::to_string(old->second.size()) +
                      " bytes, more than a delta's limit of " +
                      std::to_string(package::kMaxDeltaFileBytes));
    }
    file.before = package::Sha256(old->second);
  }
  // The updater's own reading of the index refuses what it would refuse.
  const std::string indexText = index.Format();
  try {
    package::DeltaIndex::Parse(indexText);
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused) throw;
    throw PackError(std::string("the updater would refuse this delta: ") + e.what());
  }
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(package::kDeltaIndexName, indexText);
  for (const package::DeltaFile& file : index.files) {
    if (!file.Patched()) continue;
    const auto old = oldFiles.find(file.path);
    entries.emplace_back(
        std::string(package::kDeltaPatchPrefix) + file.path,
        MakePatch(old == oldFiles.end() ? "" : old->second, newFiles.at(file.path)));
  }
  return StoredZip(entries);
}

}  // namespace lumo::pack
