#include "tools/pack/PackTool.h"

#include <gcrypt.h>

#include <algorithm>
#include <limits>

#include "zip/ZipReader.h"

namespace lumo::pack {
namespace {

struct Sexp {
  gcry_sexp_t s = nullptr;
  Sexp() = default;
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(s); }
};

void Check(gcry_error_t err, const char* what) {
  if (err != 0) throw PackError(std::string(what) + ": " + gcry_strerror(err));
}

void BuildPrivateKey(Sexp& key, const Seed& seed) {
  Check(gcry_sexp_build(&key.s, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        static_cast<int>(seed.size()), seed.data()),
        "cannot build the private key");
}

// Copies a value of `sexp`'s token `name` into `out`, left-padded with zeros.
void CopyToken(const Sexp& sexp, const char* name, uint8_t* out, size_t size) {
  Sexp token;
  token.s = gcry_sexp_find_token(sexp.s, name, 0);
  size_t length = 0;
  const char* data = token.s ? gcry_sexp_nth_data(token.s, 1, &length) : nullptr;
  if (!data || length > size) throw PackError(std::string("unexpected signature value ") + name);
  std::fill(out, out + size, 0);
  std::copy(data, data + length, out + (size - length));
}

}  // namespace

Seed ParseSeed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  const auto bytes = package::DecodeHex(text);
  if (!bytes || bytes->size() != kSeedBytes) {
    throw PackError("the key file must hold 64 hexadecimal digits (the Ed25519 seed)");
  }
  Seed seed;
  std::copy(bytes->begin(), bytes->end(), seed.begin());
  return seed;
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
  package::InitCrypto();
  Sexp key;
  BuildPrivateKey(key, seed);
  gcry_ctx_t ctx = nullptr;
  Check(gcry_mpi_ec_new(&ctx, key.s, nullptr), "cannot derive the public key");
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  gcry_ctx_release(ctx);
  if (!q) throw PackError("cannot derive the public key");
  unsigned int bits = 0;
  const auto* raw = static_cast<const uint8_t*>(gcry_mpi_get_opaque(q, &bits));
  package::PublicKey pub{};
  const bool ok = raw && bits == pub.size() * 8;
  if (ok) std::copy(raw, raw + pub.size(), pub.begin());
  gcry_mpi_release(q);
  if (!ok) throw PackError("cannot derive the public key");
  return pub;
}

package::Signature SignEd25519(const Seed& seed, std::string_view message) {
  package::InitCrypto();
  if (message.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw PackError("the package is too large to sign");
  }
  Sexp key, data, sig;
  BuildPrivateKey(key, seed);
  Check(gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()),
        "cannot build the message");
  Check(gcry_pk_sign(&sig.s, data.s, key.s), "cannot sign");
  package::Signature out;
  CopyToken(sig, "r", out.data(), 32);
  CopyToken(sig, "s", out.data() + 32, 32);
  return out;
}

std::string SignPackage(std::string_view zip, const Seed& seed) {
  zip::EndRecord end;
  try {
    end = zip::FindEndRecord(zip);
  } catch (const zip::ZipError& e) {
    throw PackError(std::string("cannot sign: ") + e.what());
  }
  std::string out(zip.substr(0, end.commentOffset));
  out[end.offset + 20] = static_cast<char>(package::kSignatureCommentLength & 0xFF);
  out[end.offset + 21] = static_cast<char>(package::kSignatureCommentLength >> 8);
  const package::Signature sig = SignEd25519(seed, out);
  out += package::kSignaturePrefix;
  out += package::EncodeHex(sig.data(), sig.size());
  return out;
}

std::string VersionFileText(std::string_view version) {
  int parts = 0;
  size_t digits = 0;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      if (++digits > 9) throw PackError("version numbers must fit in 32 bits");
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      throw PackError("the version must read a.b.c.d (four whole numbers)");
    }
  }
  if (digits == 0 || parts != 3) {
    throw PackError("the version must read a.b.c.d (four whole numbers)");
  }
  return "version=" + std::string(version) + "\r\n";
}

}  // namespace lumo::pack
