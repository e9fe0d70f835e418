// The masking rule of every log line: credentials cut, the API key hidden.
#include "launcher/MaskSecrets.h"

#include <gtest/gtest.h>

#include "base/TextUtils.h"
#include "lumo/Settings.h"

namespace lumo {
namespace {

TEST(MaskSecrets, SecretsAsLogged) {
  const std::string key = settings::kZoneApiKey;
  const std::pair<std::string, std::string> cases[] = {
      // The API key: any apikey value, and the key wherever it occurs, in any case.
      {"http://h/p?apikey=SECRET&credential=none", "http://h/p?apikey=********&credential=none"},
      {"http://h/p?a=1&apikey=SECRET", "http://h/p?a=1&apikey=********"},
      {"http://h/p?apikey=&x=&", "http://h/p?apikey=********&x=&"},
      {R"({"ApiKey": "x"})", R"({"ApiKey": "********"})"},
      {"key " + AsciiLower(key) + ".", "key ********."},
      {"myapikey=1&apikeys=2", "myapikey=1&apikeys=2"},
      // A credential longer than ten characters: its first ten and " ...".
      {"?uno=1&credential=0123456789abc&x=1", "?uno=1&credential=0123456789 ...&x=1"},
      {"?credential=0123456789", "?credential=0123456789"},
      {"?credential=none&", "?credential=none&"},
      {R"({"credential":"0123456789abc","age":"19"})",
       R"({"credential":"0123456789 ...","age":"19"})"},
      {R"({ "Credential" :	"012345678\"9abc" })",
       R"({ "Credential" :	"012345678\ ..." })"},
      {R"("credential":"0123456789abc)", R"("credential":"0123456789 ...)"},
      {R"({"credential":12345678901234})", R"({"credential":1234567890 ...})"},
      {R"("{\"credential\":\"0123456789abc\"}")", R"("{\"credential\":\"0123456789 ...\"}")"},
      {"credential: 가나다라마바사아자차카타", "credential: 가나다라마바사아자차 ..."},
      {R"({"credentials":"0123456789abc","user_credential":"0123456789abc"})",
       R"({"credentials":"0123456789abc","user_credential":"0123456789abc"})"},
      {"credential", "credential"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskSecrets(in), out) << in;
  // The sign-in's own credential, wherever it shows.
  EXPECT_EQ(MaskSecrets("token 0123456789abc expired", "0123456789abc"),
            "token 0123456789 ... expired");
  EXPECT_EQ(MaskSecrets("token short", "short"), "token short");

  EXPECT_EQ(CredentialForLog("0123456789abc"), "0123456789");
  EXPECT_EQ(CredentialForLog("가나다라마바사아자차카"), "가나다라마바사아자차");
  EXPECT_EQ(CredentialForLog("abc"), "abc");
  // A pair the limit would split is left out whole.
  EXPECT_EQ(CredentialForLog("123456789\xF0\x9F\x98\x80"), "123456789");
}

}  // namespace
}  // namespace lumo
