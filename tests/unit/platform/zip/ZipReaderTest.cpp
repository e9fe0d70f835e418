/*
 * Reads archives from two sources, fixture files and ones put together by BuildZip, and compares
 * what comes out or the reason for a refusal. Nearly all tests go through ReadAll, which opens the
 * archive, extracts each entry and lets a ZipError through from either step. The refusal tests
 * start from a good archive and change one thing at an offset recorded in Layout, keeping other
 * fields consistent where needed so that the intended check is the one that fires. The last test
 * damages archives at each byte position in turn.
 */
#include "zip/ZipReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "TestFiles.h"
#include "ZipBuilder.h"

namespace lumo::zip {
namespace {

using ::testing::HasSubstr;
using ziptest::BuildZip;
using ziptest::EntrySpec;
using ziptest::Layout;
using ziptest::Set16;
using ziptest::Set32;

std::string ReadFixture(const std::string& name) {
  return lumo::testing::ReadFixture("zip/" + name);
}

// Name -> contents of every entry, each extracted and checked.
std::map<std::string, std::string> ReadAll(std::string_view archive, const Limits& limits = {}) {
  // Opening can already throw, and so can each extraction below; neither is caught here, so a
  // caller sees the first error.
  ZipReader reader(archive, limits);
  std::map<std::string, std::string> out;
  for (const Entry& e : reader.Entries()) {
    std::string data;
    // The contents arrive in pieces, so the callback must append; assigning would keep just the
    // last piece of a large entry.
    reader.Extract(e, [&data](std::string_view piece) { data += piece; });
    out[e.name] = data;
  }
  return out;
}

// The archive copied into a buffer of exactly its size, so that the sanitizer
// catches a read of even one byte past its end.
void ReadAllExact(std::string_view archive) {
  const std::vector<char> exact(archive.begin(), archive.end());
  ReadAll(std::string_view(exact.data(), exact.size()));
}

// The text has to match the fixture byte for byte: the numbers 1 to 2000, one per line, 8893 bytes
// in all.
std::string Numbers() {
  std::string s;
  for (int i = 1; i <= 2000; ++i) s += std::to_string(i) + "\n";
  return s;
}

TEST(ZipReader, ReadsArchivesMadeByDebianZip) {
  // Holds the contents for all three fixtures; each case picks the names its archive has. The maps
  // are compared whole, so an extra entry fails the test as well as a missing one.
  const std::map<std::string, std::string> all = {
      {"hello.txt", "hello world\n"}, {"sub/", ""},
      {"sub/numbers.txt", Numbers()}, {"sub/deeper/", ""},
      {"sub/deeper/x.bin", "x"},      {"empty.txt", ""}};
  struct Case {
    const char* file;
    std::vector<std::string> names;
  } cases[] = {
      {"plain.zip",
       {"hello.txt", "sub/", "sub/numbers.txt", "sub/deeper/", "sub/deeper/x.bin", "empty.txt"}},
      {"streamed.zip", {"hello.txt", "sub/numbers.txt"}},
      {"descriptors.zip",
       {"hello.txt", "sub/", "sub/numbers.txt", "sub/deeper/", "sub/deeper/x.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFixture(c.file);
    std::map<std::string, std::string> expected;
    for (const auto& n : c.names) expected[n] = all.at(n);
    EXPECT_EQ(ReadAll(bytes), expected);
  }
  // The fixtures do cover what they claim to.
  ZipReader streamed(ReadFixture("streamed.zip"));
  // Bit 3 of the flags says that a data descriptor follows the entry's data.
  EXPECT_EQ(streamed.Entries()[0].flags & 0x0008, 0x0008);
  ZipReader plain(ReadFixture("plain.zip"));
  // The indexes rely on the order of entries in the fixture: 0 is the stored "hello.txt", 1 the
  // folder "sub/" and 2 the deflated number list.
  EXPECT_EQ(plain.Entries()[0].method, 0);
  EXPECT_EQ(plain.Entries()[2].method, 8);
  EXPECT_TRUE(plain.Entries()[1].IsDirectory());
}

TEST(ZipReader, ReadsEveryStorageForm) {
  std::string big;
  // The remainders vary, so the text does not shrink to almost nothing when deflated. Each step
  // adds at least two characters, so i stays below 150000 and the product below 1.2 billion,
  // within a 32-bit int.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919 % 104729) + ",";
  struct Case {
    const char* label;
    // The initializers are positional: name, data, method, descriptor, descriptor signature, extra
    // flags.
    EntrySpec entry;
  } cases[] = {
      {"stored", {"a", "stored bytes", 0}},
      {"deflated", {"a", "deflated deflated deflated", 8}},
      {"deflated, several buffers", {"a", big, 8}},
      {"stored, several buffers", {"a", big, 0}},
      {"descriptor with signature", {"a", "described", 8, true, true}},
      {"descriptor without signature", {"a", "described", 8, true, false}},
      {"stored with descriptor", {"a", "described", 0, true}},
      {"empty stored", {"a", "", 0}},
      {"empty deflated", {"a", "", 8}},
      {"folder", {"d/", "", 0}},
      {"UTF-8 flag", {"a", "x", 8, false, true, 0x0800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The second entry shows that the reader gets past the first one correctly, including a
    // descriptor of 16 bytes with its signature or 12 without.
    const std::string zip = BuildZip({c.entry, {"last", "end", 8}}, "a comment");
    const auto all = ReadAll(zip);
    EXPECT_EQ(all.at(c.entry.name), c.entry.data);
    EXPECT_EQ(all.at("last"), "end");
    EXPECT_EQ(ZipReader(zip).Comment(), "a comment");
  }
}

TEST(ZipReader, RefusesDamagedAndUnsupportedArchives) {
  // One deflated and one stored entry, so that a change can aim at either form; the stored bytes
  // can be altered without upsetting a decompressor.
  const std::vector<EntrySpec> base = {{"a.txt", "hello hello hello hello", 8},
                                       {"b.txt", "bbb", 0}};
  Layout l;
  // The layout is that of the unchanged archive. A change that inserts bytes has to add their
  // number to each later offset itself.
  const std::string good = BuildZip(base, "", &l);
  const size_t endAt = l.end;
  const std::string deflated = ziptest::RawDeflate("hello hello hello hello");

  using Mutate = std::function<std::string()>;
  // Each call works on a fresh copy of the good archive, so the cases do not affect one another.
  // The functions passed in refer to locals of this test and may only run before it returns.
  auto with = [&](std::function<void(std::string&)> f) -> Mutate {
    return [=] {
      std::string z = good;
      f(z);
      return z;
    };
  };
  // The archive is built when the case runs, not when the table is set up.
  auto built = [](std::vector<EntrySpec> specs, std::string comment = "") -> Mutate {
    return [=] { return BuildZip(specs, comment); };
  };
  auto entry = [](EntrySpec e) { return std::vector<EntrySpec>{std::move(e)}; };

  struct Case {
    const char* label;
    Mutate make;
    const char* reason;
    // The first number limits the entries, the second the unpacked bytes. The two base entries
    // hold 23 + 3 = 26 bytes, so a limit of 20 is exceeded only by their sum less the small one's
    // share, while the default suits the other cases.
    Limits limits = {};
  } cases[] = {
      {"CRC in both headers wrong", with([&](std::string& z) {
         // Both copies of the CRC get the same wrong value. If only one changed, the comparison of
         // the two headers would refuse the archive before the data was checked.
         Set32(z, l.local[0] + 14, ziptest::Crc("hello hello hello hello") ^ 1);
         Set32(z, l.central[0] + 16, ziptest::Crc("hello hello hello hello") ^ 1);
       }),
       "CRC-32 mismatch"},
      {"stored data altered", with([&](std::string& z) { z[l.local[1] + 30 + 5] ^= 1; }),
       "CRC-32 mismatch"},
      {"encrypted flag", built(entry({"a", "x", 8, false, true, 0x0001})), "encrypted"},
      {"strong encryption flag", built(entry({"a", "x", 8, false, true, 0x0040})), "encrypted"},
      {"method 12 (bzip2)", built(entry({"a", "x", 12})), "compression method 12"},
      {"method 14 (LZMA)", built(entry({"a", "x", 14})), "compression method 14"},
      {"method 99 (AES)", built(entry({"a", "x", 99})), "encrypted"},
      {"ZIP64 size marker", with([&](std::string& z) { Set32(z, l.central[0] + 20, 0xFFFFFFFF); }),
       "ZIP64"},
      {"ZIP64 extra field",
       built(entry({"a", "x", 8, false, true, 0, std::string("\x01\x00\x00\x00", 4)})), "ZIP64"},
      {"ZIP64 entry count", with([&](std::string& z) { Set16(z, endAt + 10, 0xFFFF); }), "ZIP64"},
      {"ZIP64 end locator", with([&](std::string& z) {
         // The locator is 20 bytes long, a signature and 16 zeros, and stands directly before the
         // end record, where a reader looks for it.
         std::string locator;
         ziptest::Put32(locator, 0x07064b50);
         locator.append(16, '\0');
         z.insert(endAt, locator);
       }),
       "ZIP64"},
      {"end record missing", with([&](std::string& z) { z.resize(endAt); }),
       "no end of central directory"},
      {"not a ZIP at all", [] { return std::string("<html><body>404 Not Found</body></html>"); },
       "not a ZIP archive"},
      {"comment length too short",
       [&] {
         std::string z = BuildZip(base, "comment");
         // The comment is 7 bytes long and its length field is the 2 bytes before it. With the
         // length set to 3, 7 - 3 = 4 bytes are left over.
         Set16(z, z.size() - 7 - 2, 3);
         return z;
       },
       "4 bytes follow the archive comment"},
      {"comment length too long", with([&](std::string& z) { Set16(z, endAt + 20, 5); }),
       "past the end of the file"},
      {"bytes after the comment", with([&](std::string& z) { z += "X"; }),
       "1 bytes follow the archive comment"},
      {"local name differs", with([&](std::string& z) { z[l.local[1] + 30] = 'c'; }),
       "local header names it"},
      {"local method differs", with([&](std::string& z) { Set16(z, l.local[0] + 8, 0); }),
       "method differs"},
      {"local flags differ", with([&](std::string& z) { Set16(z, l.local[0] + 6, 0x0800); }),
       "flags differ"},
      {"local size differs", with([&](std::string& z) { z[l.local[1] + 18] ^= 1; }),
       "CRC or sizes differ"},
      {"local CRC differs", with([&](std::string& z) { z[l.local[1] + 14] ^= 1; }),
       "CRC or sizes differ"},
      {"data descriptor differs",
       [&] {
         std::string z = BuildZip(entry({"a", "described", 8, true}));
         // The CRC begins right after the 4-byte signature, so this changes its lowest byte.
         z[z.find("PK\x07\x08") + 4] ^= 1;
         return z;
       },
       "data descriptor"},
      {"local header offset wrong", with([&](std::string& z) {
         Set32(z, l.central[1] + 42, static_cast<uint32_t>(l.local[1] + 1));
       }),
       "no local header"},
      {"local header beyond the entries", with([&](std::string& z) {
         // Only 10 bytes remain between this offset and the central directory, fewer than the 30
         // of a local header's fixed part.
         Set32(z, l.central[1] + 42, static_cast<uint32_t>(l.centralOffset - 10));
       }),
       "outside the entry area"},
      {"gap between entries", with([&](std::string& z) {
         z.insert(l.local[1], "?");
         // The inserted byte moves all that follows by one. Both the second entry's stored offset
         // and the directory's offset are corrected, so the stray byte is the only thing left to
         // object to.
         Set32(z, l.central[1] + 1 + 42, static_cast<uint32_t>(l.local[1] + 1));
         Set32(z, endAt + 1 + 16, static_cast<uint32_t>(l.centralOffset + 1));
       }),
       "unexplained bytes lie before entry"},
      {"two records share one entry's data",
       [&] {
         Layout one;
         std::string z = BuildZip(entry({"a", "aaaa", 0}), "", &one);
         const std::string record = z.substr(one.central[0], one.end - one.central[0]);
         // The copy goes after the original record, so the directory's offset stays right; both
         // entry counts and the directory's size must follow, or they would be refused first.
         z.insert(one.end, record);
         const size_t end = one.end + record.size();
         Set16(z, end + 8, 2);
         Set16(z, end + 10, 2);
         Set32(z, end + 12, static_cast<uint32_t>(2 * record.size()));
         return z;
       },
       "overlaps"},
      {"central directory size wrong",
       with([&](std::string& z) { z[endAt + 12] = static_cast<char>(z[endAt + 12] + 1); }),
       "does not end where the end record begins"},
      {"split archive", with([&](std::string& z) { Set16(z, endAt + 4, 1); }), "several disks"},
      {"stored sizes differ",
       [] {
         EntrySpec e{"a", "abc", 0};
         // The header sizes come from different strings: compressed from the body, 4, and
         // uncompressed from the data, 3.
         e.body.emplace("abcd");
         return BuildZip({e});
       },
       "different compressed and uncompressed sizes"},
      {"folder with contents", built(entry({"d/", "x", 0})), "folder entry"},
      {"deflate data damaged",
       [] {
         EntrySpec e{"a", "abc", 8};
         // The first three bits of a deflate stream give the last-block mark and the block type.
         // All ones mean type 3, which the format reserves, so inflating fails at once.
         e.body.emplace(std::string(8, '\xFF'));
         return BuildZip({e});
       },
       "damaged"},
      {"deflate data cut short",
       [&] {
         EntrySpec e{"a", "hello hello hello hello", 8};
         // The header records the shortened length, so sizes and offsets agree and only the
         // decompressor can notice that the stream does not end.
         e.body.emplace(deflated.substr(0, deflated.size() - 2));
         return BuildZip({e});
       },
       "cut short"},
      {"bytes after the deflate data",
       [&] {
         EntrySpec e{"a", "hello hello hello hello", 8};
         // The four extra bytes count towards the compressed size, so they lie inside the entry
         // and not in a gap after it.
         e.body.emplace(deflated + "junk");
         return BuildZip({e});
       },
       "bytes follow the end of its compressed data"},
      {"inflates beyond its declared size",
       [&] {
         EntrySpec e{"a", "hello", 8};
         // The body unpacks to 23 bytes while the headers declare the 5 of "hello".
         e.body.emplace(deflated);
         return BuildZip({e});
       },
       "more than its declared 5 bytes"},
      {"inflates short of its declared size",
       [] {
         EntrySpec e{"a", "hello hello", 8};
         // The reverse case: a complete stream of 5 bytes under a declared size of 11.
         e.body.emplace(ziptest::RawDeflate("hello"));
         return BuildZip({e});
       },
       "unpacks to 5 bytes instead of the declared 11"},
      {"more entries than allowed", built(base), "2 entries, more than 1", Limits{1, 1000}},
      {"more bytes than allowed", built(base), "more than 20 bytes", Limits{10, 20}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string zip = c.make();
    try {
      ReadAll(zip, c.limits);
      ADD_FAILURE() << "accepted";
    } catch (const ZipError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(ZipReader, RefusesEveryCutAndNeverReadsOutside) {
  // Every truncation and every one-byte removal leaves offsets or sizes that
  // disagree; every one-byte change must at worst be refused. The exact-size
  // buffer lets the sanitizer catch any read past the end.
  const std::string archives[] = {
      BuildZip({{"a.txt", "alpha alpha alpha", 8},
                {"d/", "", 0},
                {"d/b.bin", "beta", 0, true},
                {"c", "gamma gamma", 8, true, false}},
               "comment"),
      ReadFixture("streamed.zip"),
  };
  for (const std::string& zip : archives) {
    // The undamaged archive has to be readable first; otherwise the expected errors below would
    // prove nothing.
    ASSERT_NO_THROW(ReadAllExact(zip));
    for (size_t n = 0; n < zip.size(); ++n) {
      SCOPED_TRACE("size " + std::to_string(zip.size()) + ", at " + std::to_string(n));
      // The prefix is n bytes long, from the empty archive up to one byte short of the whole.
      EXPECT_THROW(ReadAllExact(std::string_view(zip).substr(0, n)), ZipError);
      std::string cut = zip;
      cut.erase(n, 1);
      EXPECT_THROW(ReadAllExact(cut), ZipError);
      // The masks flip the lowest bit, the highest bit and all eight bits of the byte.
      for (char flip : {'\x01', '\x80', '\xFF'}) {
        std::string changed = zip;
        changed[n] = static_cast<char>(changed[n] ^ flip);
        try {
          // Success and ZipError are both accepted here. An exception of another type is not
          // caught and fails the test.
          ReadAllExact(changed);
        } catch (const ZipError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumo::zip
