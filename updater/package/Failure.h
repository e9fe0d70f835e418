// The one failure the updater raises: what kind of thing failed, which step
// of the update it came from, and the reason for the log line. See "Failures"
// in ARCHITECTURE.md for the rule.
#pragma once

#include <stdexcept>
#include <string>

namespace lumo::package {

// What failed, for a caller that branches on it.
enum class FailureKind {
  kRefused,  // a check refused what was read: a package, a delta, the signed lines
  kFile,     // a file could not be made, read, written or moved
  kNetwork,  // a request or a transfer failed
  kSystem,   // a library the check needs could not run
};

// The step a failure came from. For a refused package, the check that
// refused it.
enum class FailureStep {
  kSession,          // no HTTP session could be opened: nothing was sent
  kSizeProbe,        // the HEAD request of a download
  kDownload,         // the GET and the file it fills
  kPublishedFile,    // the size and SHA-256 the version file announced
  kSignedLines,      // the version file's signed lines
  kSignature,        // the Ed25519 and SHA-256 primitives
  kArchive,          // a signed archive: size, signature, layout, entry names
  kLauncherVersion,  // the launcher's FileVersion (its version resource)
  kDelta,            // a delta's index and patches, and the installed files it reads
  kUnpack,           // the install into the folder
};

class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, FailureStep step, const std::string& reason)
      : std::runtime_error(reason), kind_(kind), step_(step) {}

  FailureKind Kind() const { return kind_; }
  FailureStep Step() const { return step_; }

 private:
  FailureKind kind_;
  FailureStep step_;
};

// A check at `step` refused what was read; the reason is for the log line.
inline Failure Refused(FailureStep step, const std::string& reason) {
  return Failure(FailureKind::kRefused, step, reason);
}

}  // namespace lumo::package
