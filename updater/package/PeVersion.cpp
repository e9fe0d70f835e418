#include "updater/package/PeVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "base/TextUtils.h"
#include "base/Utf16.h"

namespace lumo::package {
namespace {

constexpr uint16_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfoName = 1;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kMaxSections = 96;  // the PE loader's own limit
constexpr size_t kMaxDirectoryEntries = 4096;
constexpr int kMaxBlockDepth = 6;  // VS_VERSIONINFO > StringFileInfo > table > string

// `len` bytes at `at` of `s`, or a refusal naming `what`.
std::string_view Slice(std::string_view s, uint64_t at, uint64_t len, const char* what) {
  if (!Within(at, len, s.size()))
    throw Refused(FailureStep::kLauncherVersion, std::string(what) + " lies outside the file");
  return s.substr(static_cast<size_t>(at), static_cast<size_t>(len));
}

// UTF-16LE units to UTF-8; a unit pair that is not a valid surrogate pair
// becomes U+FFFD. Stops at the first NUL.
std::string Utf16LeToUtf8(std::string_view units) {
  size_t count = 0;
  while (2 * count + 1 < units.size() && U16(units, 2 * count) != 0) ++count;
  std::string out;
  DecodeUtf16(
      count, [&](size_t i) { return U16(units, 2 * i); }, LoneSurrogate::kReplace,
      [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

// One node of a version block: wLength, wValueLength, wType, the key, the
// value and the children, each part starting on a 32-bit boundary.
struct Node {
  std::string key;  // UTF-8
  uint16_t type = 0;
  std::string_view value;
  std::vector<Node> children;
};

size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Parses the node at the start of `bytes` (which ends where its parent ends).
// Returns the node's whole length. One function for the node's header, key,
// value and children: each bound is checked against the one before it.
size_t ParseNode(std::string_view bytes, int depth, Node& node) {
  if (depth > kMaxBlockDepth)
    throw Refused(FailureStep::kLauncherVersion, "the version block nests too deeply");
  if (bytes.size() < 6)
    throw Refused(FailureStep::kLauncherVersion, "a version block node is cut short");
  const size_t length = U16(bytes, 0);
  const size_t valueLength = U16(bytes, 2);
  node.type = U16(bytes, 4);
  if (length < 6 || length > bytes.size()) {
    throw Refused(
        FailureStep::kLauncherVersion,
        "a version block node's length (" + std::to_string(length) + ") does not fit its parent");
  }
  const std::string_view own = bytes.substr(0, length);
  size_t at = 6;
  size_t keyEnd = at;
  while (keyEnd + 1 < own.size() && U16(own, keyEnd) != 0) keyEnd += 2;
  if (keyEnd + 1 >= own.size())
    throw Refused(FailureStep::kLauncherVersion, "a version block key is not terminated");
  node.key = Utf16LeToUtf8(own.substr(at, keyEnd - at));
  at = Align4(keyEnd + 2);

  // Text values count 16-bit units, binary ones bytes; some writers count
  // bytes for text too, so a text value is read up to its NUL within the node.
  const size_t valueBytes = node.type == 1 ? valueLength * 2 : valueLength;
  if (at > own.size()) at = own.size();
  const size_t available = own.size() - at;
  if (valueBytes > available && node.type != 1) {
    throw Refused(FailureStep::kLauncherVersion,
                  "the value of \"" + node.key + "\" runs past its node");
  }
  node.value = own.substr(at, std::min(valueBytes, available));
  at = Align4(at + node.value.size());

  while (at < own.size()) {
    Node child;
    const size_t used = ParseNode(own.substr(at), depth + 1, child);
    node.children.push_back(std::move(child));
    at = Align4(at + used);
  }
  return length;
}

const Node* Child(const Node& node, std::string_view key) {
  for (const Node& child : node.children) {
    if (SameTextAscii(child.key, key)) return &child;
  }
  return nullptr;
}

class ParsedVersionBlock : public sys::VersionBlock {
 public:
  explicit ParsedVersionBlock(std::string_view bytes) : bytes_(bytes) {
    ParseNode(bytes_, 0, root_);
    if (root_.key != "VS_VERSION_INFO") {
      throw Refused(FailureStep::kLauncherVersion,
                    "the version resource does not begin with VS_VERSION_INFO");
    }
  }

  std::vector<sys::VersionTranslation> Translations() const override {
    std::vector<sys::VersionTranslation> out;
    const Node* var = Child(root_, "VarFileInfo");
    const Node* table = var ? Child(*var, "Translation") : nullptr;
    if (!table) return out;
    for (size_t at = 0; at + 4 <= table->value.size(); at += 4) {
      out.push_back({U16(table->value, at), U16(table->value, at + 2)});
    }
    return out;
  }

  std::optional<std::string> QueryString(const std::string& key) const override {
    const Node* node = &root_;
    size_t start = 0;
    for (;;) {
      const size_t stop = key.find('\\', start);
      node = Child(*node, std::string_view(key).substr(start, stop - start));
      if (!node) return std::nullopt;
      if (stop == std::string::npos) break;
      start = stop + 1;
    }
    return Utf16LeToUtf8(node->value);
  }

 private:
  std::string bytes_;  // the nodes point into it
  Node root_;
};

// One entry of a resource directory: its name or ID and where it points
// (relative to the start of the resource section).
struct DirectoryEntry {
  uint32_t name;
  uint32_t target;
};

// Where the PE signature stands, after checking the MZ and PE marks.
uint32_t PeHeaderAt(std::string_view pe) {
  if (pe.size() < 0x40 || pe.substr(0, 2) != "MZ") {
    throw Refused(FailureStep::kLauncherVersion, "not a Windows executable: no MZ header");
  }
  const uint32_t peAt = U32(pe, 0x3C);
  if (Slice(pe, peAt, 4, "the PE header") != std::string_view("PE\0\0", 4)) {
    throw Refused(FailureStep::kLauncherVersion, "not a Windows executable: no PE signature");
  }
  return peAt;
}

class PeImage {
 public:
  explicit PeImage(std::string_view pe) : pe_(pe) {
    const uint32_t peAt = PeHeaderAt(pe);
    const std::string_view coff = Slice(pe, uint64_t{peAt} + 4, 20, "the COFF header");
    const size_t sections = U16(coff, 2);
    const size_t optionalSize = U16(coff, 16);
    const std::string_view optional =
        Slice(pe, uint64_t{peAt} + 24, optionalSize, "the optional header");
    if (optional.size() < 2)
      throw Refused(FailureStep::kLauncherVersion, "the optional header is cut short");
    const uint16_t magic = U16(optional, 0);
    size_t directories;  // where the data directories begin in the optional header
    if (magic == 0x10B) {
      directories = 96;
    } else if (magic == 0x20B) {
      directories = 112;
    } else {
      throw Refused(FailureStep::kLauncherVersion, "the optional header is neither PE32 nor PE32+");
    }
    if (optional.size() < directories)
      throw Refused(FailureStep::kLauncherVersion, "the optional header is cut short");
    const uint32_t count = U32(optional, directories - 4);
    if (count <= 2 || !Within(directories, 3 * 8, optional.size())) {
      throw Refused(FailureStep::kLauncherVersion, "the executable has no resources");
    }
    resourceRva_ = U32(optional, directories + 2 * 8);
    resourceSize_ = U32(optional, directories + 2 * 8 + 4);
    if (resourceRva_ == 0 || resourceSize_ == 0) {
      throw Refused(FailureStep::kLauncherVersion, "the executable has no resources");
    }
    if (sections > kMaxSections)
      throw Refused(FailureStep::kLauncherVersion, "the section table is too long");
    sections_ = Slice(pe, uint64_t{peAt} + 24 + optionalSize, sections * 40, "the section table");
  }

  // The file bytes at relative virtual address `rva`, `len` of them, all
  // within one section's data on disk.
  std::string_view AtRva(uint32_t rva, uint32_t len, const char* what) const {
    for (size_t at = 0; at < sections_.size(); at += 40) {
      const uint32_t address = U32(sections_, at + 12);
      const uint32_t rawSize = U32(sections_, at + 16);
      const uint32_t rawAt = U32(sections_, at + 20);
      if (rva < address || rva - address >= rawSize) continue;
      if (!Within(rva - address, len, rawSize)) {
        throw Refused(FailureStep::kLauncherVersion, std::string(what) + " runs past its section");
      }
      return Slice(pe_, uint64_t{rawAt} + (rva - address), len, what);
    }
    throw Refused(FailureStep::kLauncherVersion,
                  std::string(what) + " lies in no section of the file");
  }

  // The resource section, as far as the data directory gives it.
  std::string_view Resources() const {
    return AtRva(resourceRva_, resourceSize_, "the resource section");
  }

  uint32_t ResourceRva() const { return resourceRva_; }

 private:
  std::string_view pe_;
  std::string_view sections_;
  uint32_t resourceRva_ = 0;
  uint32_t resourceSize_ = 0;
};

std::vector<DirectoryEntry> ReadDirectory(std::string_view resources, uint32_t at,
                                          const char* what) {
  const std::string_view header = Slice(resources, at, 16, what);
  const size_t count = size_t{U16(header, 12)} + U16(header, 14);
  if (count > kMaxDirectoryEntries)
    throw Refused(FailureStep::kLauncherVersion, std::string(what) + " is too long");
  const std::string_view list = Slice(resources, uint64_t{at} + 16, count * 8, what);
  std::vector<DirectoryEntry> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back({U32(list, i * 8), U32(list, i * 8 + 4)});
  return entries;
}

// The subdirectory an entry points to; a data entry where a directory belongs is malformed.
uint32_t Subdirectory(const DirectoryEntry& entry, const char* what) {
  if (!(entry.target & kHighBit))
    throw Refused(FailureStep::kLauncherVersion, std::string(what) + " is not a directory");
  return entry.target & ~kHighBit;
}

}  // namespace

std::unique_ptr<sys::VersionBlock> ParseVersionBlock(std::string_view block) {
  return std::make_unique<ParsedVersionBlock>(block);
}

std::unique_ptr<sys::VersionBlock> ReadPeVersionBlock(std::string_view pe) {
  const PeImage image(pe);
  const std::string_view resources = image.Resources();

  const DirectoryEntry* type = nullptr;
  const auto types = ReadDirectory(resources, 0, "the resource directory");
  for (const DirectoryEntry& e : types) {
    if (e.name == kRtVersion) type = &e;
  }
  if (!type) throw Refused(FailureStep::kLauncherVersion, "the executable has no version resource");

  const auto names =
      ReadDirectory(resources, Subdirectory(*type, "the version resource"), "the version names");
  if (names.empty())
    throw Refused(FailureStep::kLauncherVersion, "the executable has no version resource");
  const DirectoryEntry* name = &names.front();
  for (const DirectoryEntry& e : names) {
    if (e.name == kVsVersionInfoName) name = &e;
  }
  const auto languages = ReadDirectory(resources, Subdirectory(*name, "the version resource"),
                                       "the version languages");
  if (languages.empty())
    throw Refused(FailureStep::kLauncherVersion, "the executable has no version resource");
  if (languages.front().target & kHighBit) {
    throw Refused(FailureStep::kLauncherVersion,
                  "the version resource's language entry is not data");
  }
  const std::string_view data =
      Slice(resources, languages.front().target, 16, "the version resource's data entry");
  return ParseVersionBlock(image.AtRva(U32(data, 0), U32(data, 4), "the version resource"));
}

uint32_t PeLinkTime(std::string_view pe) {
  const uint32_t peAt = PeHeaderAt(pe);
  return U32(Slice(pe, uint64_t{peAt} + 4, 20, "the COFF header"), 4);
}

}  // namespace lumo::package
