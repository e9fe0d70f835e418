/*
 * Checks which entry names an archive may carry when it is to be unpacked on Windows, and what
 * path each accepted name turns into. CheckEntryPath judges one name by itself and returns it in a
 * normal form with forward slashes. CheckEntryPaths takes the whole list and also refuses names
 * that are each fine but collide once on disk. Refusals are ZipError exceptions, matched here by a
 * part of their text.
 */
#include "zip/EntryPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::zip {
namespace {

using ::testing::HasSubstr;

// Both slashes separate components, and each component is judged by itself, so "sub/Nul" is
// refused like "Nul". A device name counts in any case and with an extension, even with a space
// before the dot, as in "AUX .log". One letter before a colon is taken as a drive, a longer part
// as a forbidden ':'. The literal "a\x01" is split from "b" because the hex escape would swallow
// the b, and the name with a NUL needs its explicit length of 3, or it would end after the a.
TEST(EntryPath, RefusesNamesThatEscapeOrClobberOnWindows) {
  struct Case {
    std::string name;
    const char* reason;
  } cases[] = {
      {"../x", "'..' component"},
      {"a/../../x", "'..' component"},
      {"a\\..\\x", "'..' component"},
      {"a/..", "'..' component"},
      {"./../x", "'..' component"},
      {".", "as a file"},
      {"./.", "as a file"},
      {".//x", "empty path component"},
      {"C:\\x", "carries a drive"},
      {"C:x", "carries a drive"},
      {"c:/x", "carries a drive"},
      {"/x", "absolute path"},
      {"\\x", "absolute path"},
      {"\\\\server\\share\\x", "absolute path"},
      {"x:stream", "carries a drive"},
      {"file.txt:stream", "contains ':'"},
      {"a/b.txt::$DATA", "contains ':'"},
      {"", "empty name"},
      {"a//b", "empty path component"},
      {"a/\\b", "empty path component"},
      {"a//", "empty path component"},
      {"CON", "Windows device"},
      {"con.txt", "Windows device"},
      {"sub/Nul", "Windows device"},
      {"AUX .log", "Windows device"},
      {"PRN", "Windows device"},
      {"COM1", "Windows device"},
      {"lpt9.dat", "Windows device"},
      {"COM\xC2\xB9", "Windows device"},
      {"CONIN$", "Windows device"},
      {"a<b", "does not allow"},
      {"a>b", "does not allow"},
      {"a\"b", "does not allow"},
      {"a|b", "does not allow"},
      {"a?b", "does not allow"},
      {"a*b", "does not allow"},
      {std::string("a\x01"
                   "b"),
       "does not allow"},
      {std::string("a\0b", 3), "does not allow"},
      {"x.", "dot or a space"},
      {"x ", "dot or a space"},
      {"dir./x", "dot or a space"},
      {"LUMOLA~1.EXE", "short (8.3) alias"},
      {"PROGRA~2/x", "short (8.3) alias"},
      {std::string(260, 'a'), "longer than the 259 characters"},
      {"\xFF.txt", "not valid UTF-8"},
      {"\xC0\xAF.txt", "not valid UTF-8"},      // overlong '/'
      {"\xED\xA0\x80.txt", "not valid UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CheckEntryPath(c.name);
      // Reached only if nothing was thrown; the loop then goes on with the next name.
      ADD_FAILURE() << "accepted";
    } catch (const ZipError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// `n` Hangul syllables: three UTF-8 bytes, one UTF-16 unit each.
std::string Hangul(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\xED\x95\x9C";
  return out;
}

// The returned path has forward slashes, no "." components and no trailing separator. "./" is a
// folder entry for the root and gives an empty path, while "." and "" are refused. Several rows
// sit just beside a refusal: 259 characters, "COM10", "CONSOLE.txt", and a tilde with no digit
// after it.
TEST(EntryPath, AcceptsPlainRelativeNames) {
  struct Case {
    std::string name, path;
  } cases[] = {
      {"LUMOLauncher.exe", "LUMOLauncher.exe"},
      {"sub/dir/file.png", "sub/dir/file.png"},
      {"sub\\dir\\file.png", "sub/dir/file.png"},
      {"folder/", "folder"},
      {"folder\\", "folder"},
      {"./", ""},
      {std::string(259, 'a'), std::string(259, 'a')},
      {Hangul(200), Hangul(200)},  // 600 bytes, but 200 characters
      {".\\", ""},
      {"./LUMOLauncher.exe", "LUMOLauncher.exe"},
      {"./sub/./dir/", "sub/dir"},
      {".\\sub\\.\\x", "sub/x"},
      {".hidden", ".hidden"},
      {"a..b", "a..b"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
      {"x~y", "x~y"},
      {"\xED\x95\x9C\xEA\xB8\x80.txt", "\xED\x95\x9C\xEA\xB8\x80.txt"},  // Hangul
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckEntryPath(c.name), c.path);
  }
}

// Only the name is filled in, since the path checks under test are about names.
std::vector<Entry> Named(std::initializer_list<const char*> names) {
  std::vector<Entry> out;
  for (const char* n : names) out.push_back(Entry{n});
  return out;
}

// Names are compared in their normal form and without case, also beyond ASCII. The row with
// "a-b/c" is there for checks that sort the names and look at neighbours: '-' sorts before '/', so
// "a-b/c" comes between "a" and "a/b/c/d" and would hide that "a" is both a file and a folder.
TEST(EntryPath, RefusesEntriesThatClashOnWindows) {
  struct Case {
    std::vector<Entry> entries;
    const char* reason;
  } cases[] = {
      {Named({"a.txt", "b.txt", "A.TXT"}), "name the same file"},
      {Named({"dir/a", "dir\\a"}), "name the same file"},
      {Named({"d/", "D/"}), "name the same file"},
      {Named({"x/\xC3\x84.txt", "x/\xC3\xA4.txt"}), "name the same file"},  // A and a umlaut
      {Named({"\xD0\x96", "\xD0\xB6"}), "name the same file"},              // Cyrillic Zhe
      {Named({"a", "a/b"}), "other entries need a folder"},
      {Named({"A/b", "a"}), "other entries need a folder"},
      {Named({"a-b/c", "a0/c", "a", "A/B/c/d"}), "other entries need a folder"},
      {Named({"x/", "x"}), "name the same file"},
      {Named({"./a", "a"}), "name the same file"},
  };
  for (const Case& c : cases) {
    // The last name of the list labels the case in a failure message.
    SCOPED_TRACE(c.entries.back().name);
    try {
      CheckEntryPaths(c.entries);
      ADD_FAILURE() << "accepted";
    } catch (const ZipError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
  // A folder entry may stand beside files inside it, and "D/y" may use the folder "d" in another
  // case. "d.x" and "d0" merely begin like "d". The result keeps the order and the spelling of the
  // entries, changing only the separators.
  EXPECT_EQ(CheckEntryPaths(Named({"d/", "d/x", "D/y", "e\\f", "d.x/z", "d0/z"})),
            (std::vector<std::string>{"d", "d/x", "D/y", "e/f", "d.x/z", "d0/z"}));
}

}  // namespace
}  // namespace lumo::zip
