// Where unpacked entries go: a folder, with just the file operations that an
// atomic replacement needs.
//
// Paths are UTF-8, relative to the folder, with '/' separators, and have been
// checked already (zip/EntryPath.h): implementations do not check them again.
// Every failure throws OutputError with a message naming the path and the
// system's reason.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumo::zip {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file open for writing. Destroying it without Close() closes it quietly.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Flushes and closes; throws when the data could not be written.
  virtual void Close() = 0;
};

class OutputFolder {
 public:
  virtual ~OutputFolder() = default;

  // Creates the folder and every missing parent; "" names the folder itself.
  // Succeeds when the folder exists already.
  virtual void CreateDirectories(const std::string& relDir) = 0;

  // Creates the file, or truncates it when it exists, and opens it for writing.
  virtual std::unique_ptr<OutputFile> WriteTemp(const std::string& relPath) = 0;

  // Moves `relFrom` over `relTo` in one step: afterwards `relTo` is either the
  // new file or, when this throws, still the old one, whole.
  virtual void ReplaceFile(const std::string& relFrom, const std::string& relTo) = 0;

  // Removes a temporary file, best effort; never throws.
  virtual void RemoveTemp(const std::string& relPath) noexcept = 0;
};

// The folder at `utf8Root` on disk (std::filesystem underneath; on Windows
// the replacement is MoveFileExW with MOVEFILE_REPLACE_EXISTING).
std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& utf8Root);

}  // namespace lumo::zip
