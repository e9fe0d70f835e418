/*
 * Lays out bytes, signs them with an Ed25519 seed and appends the signature as hexadecimal text,
 * or checks such a signature. A seed comes from ParseSeed or GenerateSeed and is handed to the
 * signing calls; nothing is kept between calls. What is signed differs: a package's own bytes, a
 * prefixed message for a detached file, or the version file's text built so far.
 */
#include "tools/pack/PackTool.h"

#include <gcrypt.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "updater/package/DottedVersion.h"
#include "zip/ZipReader.h"

namespace lumo::pack {

namespace {

std::string_view TrimSpace(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// SignFile and VerifyFile both build the signed message here, so the two cannot drift apart. The
// colon in the signature file's text is not part of it.
std::string FileMessage(std::string_view bytes) {
  return std::string(kFileSignaturePrefix) + std::string(bytes);
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + path);
  return bytes;
}

Seed ParseSeed(std::string_view text) {
  // Trimming comes first because FormatSeed ends its text with a line feed, which is not one of
  // the 64 digits.
  const auto seed = package::DecodeHexArray<kSeedBytes>(TrimSpace(text));
  if (!seed) {
    throw PackError("the key file must hold 64 hexadecimal digits (the Ed25519 seed)");
  }
  return *seed;
}

std::string FormatSeed(const Seed& seed) {
  return package::EncodeHex(seed.data(), seed.size()) + "\n";
}

Seed GenerateSeed() {
  package::InitCrypto();
  Seed seed;
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  return seed;
}

package::PublicKey PublicKeyOf(const Seed& seed) {
  try {
    return package::Ed25519PublicKey(seed);
  } catch (const package::Failure& e) {
    // Only a system failure is turned into a PackError; a failure of another kind passes on
    // unchanged.
    if (e.Kind() != package::FailureKind::kSystem) throw;
    throw PackError(std::string("cannot derive the public key: ") + e.what());
  }
}

package::Signature SignEd25519(const Seed& seed, std::string_view message) {
  try {
    return package::SignEd25519(seed, message);
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kSystem) throw;
    throw PackError(std::string("cannot sign: ") + e.what());
  }
}

std::string SignPackage(std::string_view zip, const Seed& seed) {
  if (zip.starts_with(kFileSignaturePrefix)) {
    throw PackError("cannot sign: the archive begins with \"" + std::string(kFileSignaturePrefix) +
                    "\", the mark of a signed file's message");
  }
  zip::EndRecord end;
  try {
    end = zip::FindEndRecord(zip);
  } catch (const zip::ZipError& e) {
    throw PackError(std::string("cannot sign: ") + e.what());
  }
  // The copy stops where the old comment starts, so signing a signed package again replaces its
  // signature.
  std::string out(zip.substr(0, end.commentOffset));
  // Bytes 20 and 21 of the ZIP end record hold the comment length, low byte first. They are set
  // before signing because the signature covers them; setting them afterwards would alter signed
  // bytes. The comment itself is appended later and stays outside the signature.
  out[end.offset + 20] = static_cast<char>(package::kSignatureCommentLength & 0xFF);
  out[end.offset + 21] = static_cast<char>(package::kSignatureCommentLength >> 8);
  const package::Signature sig = SignEd25519(seed, out);
  out += package::kSignaturePrefix;
  out += package::EncodeHex(sig.data(), sig.size());
  return out;
}

std::string SignFile(std::string_view bytes, const Seed& seed) {
  const package::Signature sig = SignEd25519(seed, FileMessage(bytes));
  return std::string(kFileSignaturePrefix) + ":" + package::EncodeHex(sig.data(), sig.size()) +
         "\n";
}

void VerifyFile(std::string_view bytes, std::string_view signatureText,
                std::string_view publicKeyHex) {
  const auto key = package::DecodeHexArray<package::kPublicKeyBytes>(publicKeyHex);
  if (!key) {
    throw PackError("the public key is not 64 hexadecimal digits");
  }
  const std::string_view text = TrimSpace(signatureText);
  const std::string mark = std::string(kFileSignaturePrefix) + ":";
  if (!text.starts_with(mark)) {
    throw PackError("the signature file does not begin with \"" + mark + "\"");
  }
  const auto sig = package::DecodeHexArray<package::kSignatureBytes>(text.substr(mark.size()));
  if (!sig) {
    throw PackError("the signature is not 128 hexadecimal digits");
  }
  if (!package::VerifyEd25519(*key, FileMessage(bytes), *sig)) {
    throw PackError(
        "the signature does not match: the file was altered or signed with another key");
  }
}

std::string VersionFileText(std::string_view version) {
  if (!package::ParseDottedVersion(version)) {
    throw PackError("the version must read a.b.c.d (four whole numbers of at most 9 digits)");
  }
  return "version=" + std::string(version) + "\r\n";
}

std::string SignedVersionFileText(std::string_view version, const package::SignedLines& lines,
                                  const Seed& seed) {
  std::string text = VersionFileText(version);
  try {
    text += package::FormatSignedLines(lines);
  } catch (const std::invalid_argument& e) {
    throw PackError(e.what());
  }
  const package::Signature sig =
      package::SignEd25519(seed, package::VersionFileSignedMessage(text));
  return text + "sig=" + package::EncodeHex(sig.data(), sig.size()) + "\r\n";
}

}  // namespace lumo::pack
