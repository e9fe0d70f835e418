/*
 * Tests the delta, a signed archive holding an index and one patch for each new or changed file,
 * from making it to applying it. MakeDelta builds it from two folders, SignedWithSandboxKey signs
 * it, VerifyDelta checks it, and ApplyDelta turns installed files into the new ones. Separate
 * tests cover the index text, the refusals and the limits on a single patch. The refusal tests
 * start from valid input and damage one thing, so the reason found in the Failure belongs to that
 * damage. Each refusal must carry the step kDelta.
 */
#include "updater/package/Delta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "base/TextUtils.h"
#include "platform/zip/ZipBuilder.h"
#include "tools/pack/DeltaMaker.h"
#include "zip/ZipReader.h"

namespace lumo::package {
namespace {

using pack::FileTree;
using test::RefusedAt;
using test::SandboxPublicHex;
using test::SignedWithSandboxKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Lt;
using Entries = std::vector<ziptest::EntrySpec>;

// The two install folders of tests/fixtures/delta (make.sh there): 4.0.3.16
// and 4.0.3.17, with a changed launcher and picture, new files (one in a new
// folder, one whose name holds a space) and unchanged ones.
FileTree Folder(const char* version) {
  return pack::ReadFileTree(lumo::testing::FixturePath(std::string("delta/") + version).string());
}

// Returned unsigned, so that a test can change entries first and sign the result afterwards.
std::string FixtureDelta() {
  return pack::MakeDelta(Folder("old"), Folder("new"), "4.0.3.16", "4.0.3.17");
}

// The returned function keeps a reference to `files`, which therefore has to outlive it. A path
// that is not in the tree gives nullopt, which stands for a file that is missing or unreadable.
ReadInstalledFile ReaderOf(const FileTree& files) {
  return [&files](const std::string& path) -> std::optional<std::string> {
    const auto file = files.find(path);
    if (file == files.end()) return std::nullopt;
    return file->second;
  };
}

// A delta's entries, to change some and build it again with BuildZip.
Entries EntriesOf(const std::string& zip) {
  // The reader works on `zip`, and the entries are copied out in archive order. That order matters
  // to the callers: the index is the first entry and the patch of res/skin.png the last.
  const zip::ZipReader reader(zip);
  Entries entries;
  for (const zip::Entry& entry : reader.Entries()) {
    std::string data;
    reader.Extract(entry, [&](std::string_view piece) { data.append(piece); });
    entries.push_back({entry.name, data, entry.method});
  }
  return entries;
}

// The reference points into the vector and is good only until entries are added or removed. A
// wrong name marks the test as failed and gives the first entry, so the list must not be empty.
ziptest::EntrySpec& Entry(Entries& entries, const std::string& name) {
  for (ziptest::EntrySpec& entry : entries) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no entry " << name;
  return entries.front();
}

// Changes the first match only. The assertion leaves just this function, so after a miss the
// caller goes on with unchanged text, but the test has already failed.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

std::string Digest(std::string_view bytes) { return Sha256Hex(Sha256(bytes)); }

TEST(Delta, MakesVerifiesAndAppliesTheDeltaBetweenTwoVersions) {
  const FileTree oldFiles = Folder("old");
  const FileTree newFiles = Folder("new");
  const std::string zip = FixtureDelta();
  EXPECT_EQ(FixtureDelta(), zip);  // the same inputs give the same bytes

  // The index first, then a stored patch for every new or changed file.
  Entries entries = EntriesOf(zip);
  std::vector<std::string> names;
  for (const ziptest::EntrySpec& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.method, 0) << entry.name;
  }
  EXPECT_THAT(names, ElementsAre("delta.txt", "patch/LUMOLauncher.exe", "patch/release notes.txt",
                                 "patch/res/icons/tray.png", "patch/res/skin.png"));
  // The launcher differs from the old one in its version only: its patch
  // refers to the old bytes instead of carrying the program again.
  EXPECT_THAT(Entry(entries, "patch/LUMOLauncher.exe").data.size(),
              Lt(newFiles.at("LUMOLauncher.exe").size() / 10));

  // From here on the delta is used as the updater gets it: signed, then checked against the
  // matching public key.
  const VerifiedDelta delta = VerifyDelta(SignedWithSandboxKey(zip), SandboxPublicHex());
  EXPECT_EQ(delta.Index().from, "4.0.3.16");
  EXPECT_EQ(delta.Index().to, "4.0.3.17");
  std::vector<std::string> listed;
  for (const DeltaFile& file : delta.Index().files) {
    listed.push_back(file.path);
    EXPECT_EQ(file.size, newFiles.at(file.path).size());
    // A file has a digest from before exactly when the old folder holds it. The release notes and
    // the tray picture are new and have none.
    EXPECT_EQ(file.before.has_value(), oldFiles.count(file.path) == 1) << file.path;
  }
  EXPECT_THAT(listed, ElementsAre("LUMOLauncher.exe", "LUMOUPdate.exe", "readme.txt",
                                  "release notes.txt", "res/icons/tray.png", "res/skin.png"));

  // Only the patched files come back, each exactly the new version's.
  std::vector<std::string> made;
  // Of the six listed files four come back. LUMOUPdate.exe and readme.txt are unchanged: the index
  // lists them so that they can be checked, but they have no patch.
  for (const InstallFile& file : ApplyDelta(delta, ReaderOf(oldFiles))) {
    made.push_back(file.path);
    EXPECT_EQ(file.contents, newFiles.at(file.path)) << file.path;
  }
  EXPECT_THAT(made, ElementsAre("LUMOLauncher.exe", "release notes.txt", "res/icons/tray.png",
                                "res/skin.png"));
}

// The index reads back as it was written, its digests in either case.
TEST(DeltaIndex, ReadsBackWhatItWrites) {
  DeltaIndex index{"4.0.3.16", "4.0.3.17", {}};
  // The order is path, digest after, digest before, size, while the text puts the path last, so
  // that blanks in a name need no quoting.
  index.files.push_back({"LUMOLauncher.exe", Sha256("new"), Sha256("old"), 3});
  // A file without a digest from before is new, and the text shows "-" in its place.
  index.files.push_back({"res/new dir/a b.png", Sha256("png"), std::nullopt, 3});
  // Equal digests mark an unchanged file. The size of 0 shows that an empty file may be listed.
  index.files.push_back({"empty.txt", Sha256(""), Sha256(""), 0});
  const std::string text = index.Format();
  EXPECT_EQ(text, "LUMODELTA 1\r\nfrom 4.0.3.16\r\nto 4.0.3.17\r\n" + Digest("new") + " " +
                      Digest("old") + " 3 LUMOLauncher.exe\r\n" + Digest("png") +
                      " - 3 res/new dir/a b.png\r\n" + Digest("") + " " + Digest("") +
                      " 0 empty.txt\r\n");
  // Replace changes one match per call and these three digests occur once each, so the text ends
  // up with digests in both cases: the empty file's stay in small letters.
  std::string upper = text;
  for (const char* bytes : {"new", "old", "png"})
    Replace(upper, Digest(bytes), AsciiUpper(Digest(bytes)));
  // Formatting the parsed text gives small letters again, so both spellings lead to the same
  // bytes.
  for (const std::string& bytes : {text, upper}) EXPECT_EQ(DeltaIndex::Parse(bytes).Format(), text);
  // Patched is true when the digests differ or none is given for before, and false when they are
  // equal.
  EXPECT_TRUE(index.files[0].Patched());
  EXPECT_TRUE(index.files[1].Patched());
  EXPECT_FALSE(index.files[2].Patched());
}

// Anything but the index as written refuses the delta, naming the line.
TEST(DeltaIndex, RefusesEveryMalformedLine) {
  const std::string head = "LUMODELTA 1\r\nfrom 4.0.3.16\r\nto 4.0.3.17\r\n";
  const std::string after = Digest("new");
  const std::string before = Digest("old");
  // Writes a file line with two valid, different digests and leaves size and path to the caller,
  // so a row can spoil just those.
  const auto line = [&](const std::string& rest) {
    return after + " " + before + " " + rest + "\r\n";
  };
  // The rows are variations of this text. Its first line is 13 bytes with CR LF, which is why
  // substr(13) swaps the header and keeps the rest.
  const std::string good = head + line("3 a.txt");
  // If the base text itself were refused, the rows below would prove nothing about their own
  // change.
  ASSERT_NO_THROW(DeltaIndex::Parse(good));
  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "line 1: is not \"LUMODELTA 1\""},
      {"LUMODELTA 2\r\n" + good.substr(13), "line 1: is not \"LUMODELTA 1\""},
      {good.substr(0, good.size() - 2), "line 4: is not ended by CR LF"},
      {"LUMODELTA 1\nfrom 4.0.3.16\r\n", "line 1: is not ended by CR LF"},
      {"LUMODELTA 1\r\nfrom 4.0.3.16\rto 4.0.3.17\r\n", "line 2: is not ended by CR LF"},
      {head, "delta.txt lists no file"},
      {"LUMODELTA 1\r\nfrom 4.0.3\r\nto 4.0.3.17\r\n" + line("3 a"),
       "line 2: is not \"from a.b.c.d\""},
      {"LUMODELTA 1\r\nfrom  4.0.3.16\r\nto 4.0.3.17\r\n" + line("3 a"), "line 2: is not \"from"},
      {"LUMODELTA 1\r\nfrom 4.0.3.16\r\nto 4.0.3.x\r\n" + line("3 a"),
       "line 3: is not \"to a.b.c.d\""},
      {"LUMODELTA 1\r\nfrom 4.0.3.16\r\nto 4.0.3.16\r\n" + line("3 a"),
       "line 3: the delta goes from 4.0.3.16 to 4.0.3.16"},
      {"LUMODELTA 1\r\nfrom 4.0.3.17\r\nto 4.0.3.9\r\n" + line("3 a"), "which is not above it"},
      {head + after + " " + before + " 3\r\n", "line 4: is not \"<after-sha256>"},
      {head + after.substr(1) + " " + before + " 3 a\r\n", "does not begin with a SHA-256"},
      {head + after + " x 3 a\r\n", "has neither a SHA-256 nor \"-\""},
      {head + after + "  " + before + " 3 a\r\n", "has neither a SHA-256 nor \"-\""},
      {head + line("03 a"), "size \"03\" is not a decimal number of at most 67108864"},
      {head + line("+3 a"), "size \"+3\" is not a decimal number"},
      {head + line("3.0 a"), "size \"3.0\" is not a decimal number"},
      {head + line("67108865 a"), "size \"67108865\" is not a decimal number of at most 67108864"},
      {head + line("99999999999999999999999 a"), "is not a decimal number"},
      {head + line("3 "), "delta.txt: an entry has an empty name"},
      {head + line("3 ../a"), "'..' component"},
      {head + line("3 C:/a"), "delta.txt: entry name \"C:/a\""},
      {head + line("3 res\\a.png"), "line 4: path \"res\\a.png\" is not written as \"res/a.png\""},
      {head + line("3 ./a"), "line 4: path \"./a\" is not written as \"a\""},
      {head + line("3 res/"), "line 4: path \"res/\" is not written as \"res\""},
      {head + line("3 a.lumotmp"), "ends in .lumotmp"},
      {head + line("3 LUMOInstall.journal"), "is the install record's"},
      {head + line("3 A.txt") + line("3 a.txt"), "name the same file on Windows"},
      {head + line("3 res") + line("3 res/a"), "other entries need a folder of that name"},
      {head + line("3 a\x01"), "delta.txt: entry name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      DeltaIndex::Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
      EXPECT_EQ(e.Step(), FailureStep::kDelta);
      // Looks for a part of the message, so a row needs to give only the piece that identifies its
      // rule.
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
  // The changed and new files together stay within what a package may unpack to.
  DeltaLimits small;
  // The limit is inclusive: 3 + 2 = 5 bytes pass, 3 + 3 = 6 are refused, although each file alone
  // would fit. Both lines have differing digests and so count as changed.
  small.maxNewBytes = 5;
  EXPECT_NO_THROW(DeltaIndex::Parse(head + line("3 a") + line("2 b"), small));
  EXPECT_EQ(RefusedAt([&] { DeltaIndex::Parse(head + line("3 a") + line("3 b"), small); }),
            FailureStep::kDelta);
}

// Whatever is wrong with the delta, or with the installed files it starts
// from, refuses it whole, with a reason naming the file: the updater then
// takes the full package.
TEST(Delta, RefusesADamagedDeltaOrInstall) {
  const FileTree oldFiles = Folder("old");
  const std::string skin = "patch/res/skin.png";
  const std::string tray = "patch/res/icons/tray.png";
  // The three hooks act at different stages: `entries` before the archive is built and signed,
  // `bytes` on the signed archive, `installed` on a copy of the old files. An empty hook leaves
  // its stage as it is.
  struct Case {
    const char* label;
    std::function<void(Entries&)> entries;
    std::function<void(std::string& signedDelta)> bytes;
    // Files the delta does not change are checked as well: one added blank in readme.txt is enough
    // to refuse the whole delta.
    std::function<void(FileTree& installed)> installed;
    std::string reason;
  };
  // Returns a reference into the entry list, so a Replace on it edits the index that is built into
  // the archive.
  const auto index = [](Entries& e) -> std::string& { return Entry(e, "delta.txt").data; };
  const Case cases[] = {
      {"signature broken",
       {},
       [](std::string& d) { d[40] ^= 1; },
       {},
       "the delta signature does not match: the delta was altered or signed with another key"},
      {"unsigned",
       {},
       [](std::string& d) {
         d.resize(d.size() - 137);  // the comment, and its length in the end record
         d[d.size() - 2] = d[d.size() - 1] = '\0';
       },
       {},
       "the delta is not signed: it has no archive comment"},
      {"index missing",
       [&](Entries& e) { e.erase(e.begin()); },
       {},
       {},
       "the delta holds no delta.txt"},
      {"index malformed",
       [&](Entries& e) { Replace(index(e), "from 4.0.3.16", "from 4.0.3"); },
       {},
       {},
       "delta.txt line 2: is not \"from a.b.c.d\""},
      {"stray entry",
       [](Entries& e) {
         e.push_back({"notes.txt", "x", 0});
       },
       {},
       {},
       "the delta holds the entry \"notes.txt\", which is neither its index nor a patch"},
      {"patch missing",
       [&](Entries& e) { e.pop_back(); },
       {},
       {},
       "the delta holds no patch for \"res/skin.png\""},
      {"patch for an unchanged file",
       [](Entries& e) {
         // readme.txt has equal digests in the index, so a patch for it contradicts the index even
         // though the file itself is listed.
         e.push_back({"patch/readme.txt", "x", 0});
       },
       {},
       {},
       "holds a patch for \"readme.txt\", which its index lists as unchanged"},
      {"patch named in another case",
       [&](Entries& e) { Entry(e, skin).name = "patch/res/Skin.png"; },
       {},
       {},
       "the delta holds no patch for \"res/skin.png\""},
      {"patch deflated",
       [&](Entries& e) { Entry(e, skin).method = 8; },
       {},
       {},
       "the patch of \"res/skin.png\" is compressed in the archive; patches are stored"},
      {"unsafe entry name",
       [](Entries& e) {
         e.push_back({"patch/../x", "x", 0});
       },
       {},
       {},
       "'..' component"},
      {"unsafe path in the index",
       [&](Entries& e) {
         Replace(index(e), " res/skin.png\r\n", " res/../skin.png\r\n");
         // The patch is renamed to match the index. Otherwise the delta could be refused for a
         // missing patch, and the path rule would go untested.
         Entry(e, skin).name = "patch/res/../skin.png";
       },
       {},
       {},
       "'..' component"},
      {"new file over 64 MiB",
       [&](Entries& e) {
         // One byte over the limit, 67108864 + 1. The limit applies to the size the index
         // declares, so no such file has to be built.
         Replace(index(e), " 25 release notes.txt", " 67108865 release notes.txt");
       },
       {},
       {},
       "size \"67108865\" is not a decimal number of at most 67108864"},
      {"installed file over 64 MiB",
       {},
       {},
       [](FileTree& f) { f["readme.txt"] = std::string((64 << 20) + 1, 'x'); },
       "the installed \"readme.txt\" is 67108865 bytes, more than the limit of 67108864"},
      {"unchanged installed file damaged",
       {},
       {},
       [](FileTree& f) { f["readme.txt"] += " "; },
       "the installed \"readme.txt\" is not the file the delta starts from: its SHA-256 is " +
           Digest("LUMO Zone\r\nRead me first.\r\n ") + ", not " +
           Digest("LUMO Zone\r\nRead me first.\r\n")},
      {"changed installed file missing",
       {},
       {},
       [](FileTree& f) { f.erase("res/skin.png"); },
       "the installed \"res/skin.png\" is missing or cannot be read"},
      {"patch decodes to other bytes",
       [&](Entries& e) {
         const std::string& old = oldFiles.at("res/skin.png");
         // The patch starts from the right old picture and gives the right number of bytes, so
         // decoding succeeds and only the digest of the result shows that the contents are wrong.
         Entry(e, skin).data =
             pack::MakePatch(old, std::string(Folder("new").at("res/skin.png").size(), 'x'));
       },
       {},
       {},
       "the patch of \"res/skin.png\" decodes to other bytes: SHA-256 "},
      {"patch made from another old file",
       [&](Entries& e) {
         const std::string skinNow = Folder("new").at("res/skin.png");
         // The new picture serves as its own starting point here, while ApplyDelta decodes over
         // the installed old one. The declared size is still right, so the refusal has to come
         // from decoding.
         Entry(e, skin).data = pack::MakePatch(std::string(skinNow), skinNow);
       },
       {},
       {},
       "the patch of \"res/skin.png\" does not decode: Data corruption detected"},
      {"index gives another size",
       [&](Entries& e) { Replace(index(e), " 25 release notes.txt", " 24 release notes.txt"); },
       {},
       {},
       "the patch of \"release notes.txt\" declares 25 bytes, but the index gives 24"},
      {"patch not a zstd frame",
       [&](Entries& e) { Entry(e, tray).data = "PNG"; },
       {},
       {},
       "the patch of \"res/icons/tray.png\" is not a zstd frame"},
      {"patch cut short",
       [&](Entries& e) { Entry(e, tray).data.resize(Entry(e, tray).data.size() - 2); },
       {},
       {},
       "the patch of \"res/icons/tray.png\" is not a whole zstd frame"},
      {"patch with bytes after its frame",
       [&](Entries& e) { Entry(e, tray).data += "!!"; },
       {},
       {},
       "the patch of \"res/icons/tray.png\" has 2 bytes after its frame"},
      {"patch of two frames",
       [&](Entries& e) { Entry(e, tray).data += pack::MakePatch("", "more"); },
       {},
       {},
       "has 13 bytes after its frame"},
      {"patch data damaged in the archive",
       [&](Entries& e) { Entry(e, tray).body = std::string(Entry(e, tray).data.size(), '\0'); },
       {},
       {},
       "entry \"patch/res/icons/tray.png\": CRC-32 mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each row, since the hooks change the entries in place.
    Entries entries = EntriesOf(FixtureDelta());
    if (c.entries) c.entries(entries);
    // Signing follows the changes, so the signature holds and the refusal comes from the check the
    // row is about.
    std::string delta = SignedWithSandboxKey(ziptest::BuildZip(entries));
    // Runs after signing, because these rows are about the signature itself.
    if (c.bytes) c.bytes(delta);
    FileTree installed = oldFiles;
    if (c.installed) c.installed(installed);
    try {
      // Covers both steps at once: a row may be refused while the archive is checked or only when
      // the installed files are read and patched. Either way no files are returned.
      ApplyDelta(VerifyDelta(delta, SandboxPublicHex()), ReaderOf(installed));
      ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
      EXPECT_EQ(e.Step(), FailureStep::kDelta);
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// One zstd frame holding `content` (256 to 65791 bytes) as one raw block,
// with a window descriptor of 2^`windowLog` bytes and its content size.
std::string RawFrame(int windowLog, const std::string& content) {
  std::string frame = "\x28\xb5\x2f\xfd";             // magic
  frame += '\x40';                                    // a 2-byte content size, a window
  // The exponent sits in the upper five bits and counts from 10: 27 gives 17 << 3 = 0x88, and 28
  // gives 0x90. The lower three bits stay 0, which makes the window an exact power of two.
  frame += static_cast<char>((windowLog - 10) << 3);  // the window: 2^windowLog
  // For 300 bytes the field holds 44, written low byte first as 2C 00.
  const size_t size = content.size() - 256;           // a 2-byte size counts from 256
  frame += {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)};
  // The length starts at bit 3, above the block type and the flag for the last block. For 300
  // bytes this is 2400 + 1 = 0x961, written as 61 09 00.
  const uint32_t block = static_cast<uint32_t>(content.size()) << 3 | 1;  // last, raw
  frame += {static_cast<char>(block & 0xFF), static_cast<char>((block >> 8) & 0xFF),
            static_cast<char>(block >> 16)};
  return frame + content;
}

// A patch decodes into exactly the size the index gives, with a window of at
// most 2^27 bytes, whatever its frame asks for.
TEST(Delta, DecodesAPatchIntoExactlyItsSizeWithinTheWindowLimit) {
  const std::string content(300, 'x');
  // A window of 2^27 is exactly the limit and still accepted. The old file is empty because a raw
  // block refers to no earlier bytes.
  EXPECT_EQ(ApplyPatch("", RawFrame(27, content), 300, "a"), content);
  // One byte off in either direction: the frame holds 300 bytes, so an index giving 299 or 301
  // must be refused, not answered with cut or short contents.
  for (uint64_t size : {299u, 301u}) {
    EXPECT_EQ(RefusedAt([&] { ApplyPatch("", RawFrame(27, content), size, "a"); }),
              FailureStep::kDelta)
        << size;
  }
  try {
    // The window the frame declares decides, not the 300 bytes it holds: 2^28 is 268435456, twice
    // the limit. The size given is right, so nothing else is wrong with this patch.
    ApplyPatch("", RawFrame(28, content), 300, "big.dat");
    ADD_FAILURE() << "decoded";
  } catch (const Failure& e) {
    EXPECT_EQ(e.Step(), FailureStep::kDelta);
    // Compares the whole message, so the path given as the last argument and both byte counts have
    // to appear in it.
    EXPECT_STREQ(e.what(),
                 "the patch of \"big.dat\" needs a window of 268435456 bytes, more "
                 "than the limit of 134217728");
  }
}

}  // namespace
}  // namespace lumo::package
