// The zone sign-in on a scripted zone API: requests, values, log lines and
// the outcome of every way an attempt can end.
#include "launcher/ZoneSignIn.h"

#include <gtest/gtest.h>

#include <deque>

#include "LogFixture.h"
#include "ScriptedTicks.h"
#include "base/TextUtils.h"
#include "lumo/Settings.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// A zone API that answers from a script, whatever the status, as the REST
// client asks the HTTP client to.
class ScriptedZoneApi : public net::HttpClient {
 public:
  // When error is set, Send throws it and the other fields go unused; otherwise they make up the
  // reply, whatever the status.
  struct Answer {
    int status = 200;
    std::string statusText = "OK";
    std::string body;
    std::optional<std::string> error;  // no reply at all, with this message
  };
  // Records the request before anything can throw, so failed requests are counted too. Answers are
  // used up front to back, one for each request; an empty script acts like a host that cannot be
  // resolved, so a test with too few answers gets a failed attempt.
  net::HttpResponse Send(const net::HttpRequest& request) override {
    sent.push_back(request);
    if (answers.empty()) throw net::HttpError("The server name or address could not be resolved");
    // Copied out before pop_front(), which destroys the element that front() refers to.
    Answer a = answers.front();
    answers.pop_front();
    if (a.error) throw net::HttpError(*a.error);
    return {a.status, a.statusText, {}, a.body};
  }
  std::deque<Answer> answers;
  std::vector<net::HttpRequest> sent;
};

const std::string kHost = settings::kZoneApiHost;
const std::string kQuery =
    "credential=none&device=pc&partner=lumo&lumozone=none&region=kor&drm=wm&targetage=auto";
// The log form of the address: the key gives way to eight asterisks and the rest stays readable.
// The tests on sent requests put the real key in the same place.
const std::string kStep1Logged = "http://" + kHost + "/lumozone?apikey=********&" + kQuery;
const std::string kStep2Logged = "http://" + kHost + "/lumozone/login?apikey=********&" + kQuery;
// The id holds a space on purpose, which shows how the second request encodes it.
const std::string kStep1 =
    R"({"resultcode":"200","lumozoneid":"LZ 0001","agencyname":"루모 PC방","lumozonetype":"pcbang","isTokkacomic":"Y"})";
// The uno is a JSON number here and a string in other replies below; both are read into the same
// text field.
const std::string kStep2 = R"({"uno":1234567,"credential":"AbCdEfGhIjKlMnOp","age":"19"})";
const char kSeparator[] = "-------------------------------------------------";

// The fixture is at the same time the panel that the sign-in reports to, so a test sees directly
// whether and with what name the panel was told.
class ZoneSignInTest : public LogFixture, private ZoneSignInPanel {
 protected:
  ZoneSignInTest() {
    // The sign-in takes ownership of the API, so the raw pointer is taken before the move. It
    // stays valid as long as signIn does.
    auto owned = std::make_unique<ScriptedZoneApi>();
    api = owned.get();
    // The panel base is private, so the conversion has to happen here, inside the class. Passing
    // *this would leave it to std::make_unique, which has no access to that base.
    ZoneSignInPanel& panel = *this;
    signIn = std::make_unique<ZoneSignIn>(std::move(owned), clock, panel);
  }
  // Takes the name from the values at the moment of the call, which shows that they are filled in
  // before the panel is told.
  void ZoneRecognised() override {
    shown.push_back(values().FKEY_AgencyName);
    ++armed;
  }

  // Queues one reply. A full sign-in uses two, the zone check's first and the login's second.
  void Answer(std::string body, int status = 200, std::string text = "OK") {
    api->answers.push_back({status, std::move(text), std::move(body), std::nullopt});
  }
  // Makes the next request fail with this message, as if no reply had come back at all.
  void NoReply(std::string message) { api->answers.push_back({0, {}, {}, std::move(message)}); }

  // One attempt; its result is also the area's outcome.
  bool Authenticate() {
    // The return value and the stored outcome are compared on every attempt, so each test that
    // goes through here also checks that they agree.
    const bool result = signIn->AuthenticateZone(log);
    EXPECT_EQ(signIn->FIsLumoZone, result);
    return result;
  }
  ZoneSignInValues& values() { return signIn->values; }

  // Declared before signIn, which is built with this clock, and so destroyed after it. The two
  // readings put an attempt's start and end 5234 - 5000 = 234 ms apart.
  testing::ScriptedTicks clock{{5000, 5234}};
  ScriptedZoneApi* api = nullptr;
  std::unique_ptr<ZoneSignIn> signIn;
  Lines shown;  // the café names put on the panel
  int armed = 0;
};

TEST_F(ZoneSignInTest, GoodSignInSendsBothRequestsAndLogsEveryStep) {
  Answer(kStep1);
  Answer(kStep2);
  EXPECT_TRUE(Authenticate());

  ASSERT_EQ(api->sent.size(), 2u);
  const net::HttpRequest& check = api->sent[0];
  EXPECT_EQ(check.method, "GET");
  // The request itself carries the real key; only the logged address hides it.
  EXPECT_EQ(check.url,
            "http://" + kHost + "/lumozone?apikey=" + settings::kZoneApiKey + "&" + kQuery);
  EXPECT_EQ(check.headers,
            (net::HttpHeaders{{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                              {"Accept-Charset", "UTF-8, *;q=0.8"}}));
  EXPECT_EQ(check.body, "");
  // The reply's body is limited to 1 << 20 = 1048576 bytes.
  EXPECT_EQ(check.maxBodyBytes, size_t{1} << 20);
  const net::HttpRequest& login = api->sent[1];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.url,
            "http://" + kHost + "/lumozone/login?apikey=" + settings::kZoneApiKey + "&" + kQuery);
  EXPECT_EQ(net::FindHeader(login.headers, "Content-Type"), "application/json");
  // The id is percent-encoded inside the JSON body, so "LZ 0001" goes out as "LZ%200001". The pin
  // code is sent as an empty string, not left out.
  EXPECT_EQ(login.body, R"({"lumozoneid":"LZ%200001","pincode":""})");

  EXPECT_EQ(Messages(), (Lines{
                            "1차 인증 대상 URL:" + kStep1Logged,
                            "서버 인증 LUMOZONETYPE :pcbang",
                            "서버 인증 Comic 여부:[True]",
                            "1차 인증 완료.",
                            "2차 인증 대상 URL:" + kStep2Logged,
                            "credential:AbCdEfGhIj ...",
                            "UNO:1234567",
                            "인증절차가 완료되었습니다.1 번째.\r소요시간:234(msec)",
                        }));
  // Searches the whole log file. The credential's first ten characters may appear, so the second
  // search uses eleven: a hit would mean that more than the allowed part was written.
  EXPECT_EQ(env.files.Contents(kLog).find(settings::kZoneApiKey), std::string::npos);
  EXPECT_EQ(env.files.Contents(kLog).find("AbCdEfGhIjK"), std::string::npos);

  EXPECT_EQ(values().FKEY_Lumozoneid, "LZ 0001");
  EXPECT_EQ(values().FKEY_AgencyName, "루모 PC방");
  EXPECT_EQ(values().FKEY_LumoZoneType, "pcbang");
  EXPECT_TRUE(values().FIsTokkaComic);
  EXPECT_EQ(values().FKEY_UNO, "1234567");
  EXPECT_EQ(values().FKEY_Credential, "AbCdEfGhIjKlMnOp");
  EXPECT_EQ(values().FKEY_TargetAge, "19");
  EXPECT_EQ(shown, Lines{"루모 PC방"});
  // The panel is told once for the whole attempt, not once for each step.
  EXPECT_EQ(armed, 1);
}

// What each way of failing leaves behind. Every attempt starts from the
// values of an earlier good one, so what is not overwritten shows.
struct Outcome {
  const char* name;
  std::vector<ScriptedZoneApi::Answer> answers;
  Lines lines;    // from the first request's line on
  Lines written;  // FKEY_ fields that hold the new reply's values
  bool shownAndArmed = false;
  bool comic = true;  // FIsTokkaComic afterwards (it starts true)
};

class OutcomeTable : public ZoneSignInTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTable, LeavesWhatItRead) {
  const Outcome& o = GetParam();
  // Every text starts with "old-", so a field the attempt did not touch can be recognised
  // afterwards. The attempt count starts at 0 and the comic flag at true.
  values() = {0, "old-uno", "old-credential", "old-zone", "old-name", "old-age", "old-type", true};
  for (const auto& a : o.answers) api->answers.push_back(a);
  EXPECT_FALSE(Authenticate());
  EXPECT_EQ(Messages(), o.lines);

  const std::vector<std::pair<std::string, std::string*>> fields = {
      {"FKEY_Lumozoneid", &values().FKEY_Lumozoneid},
      {"FKEY_AgencyName", &values().FKEY_AgencyName},
      {"FKEY_LumoZoneType", &values().FKEY_LumoZoneType},
      {"FKEY_UNO", &values().FKEY_UNO},
      {"FKEY_Credential", &values().FKEY_Credential},
      {"FKEY_TargetAge", &values().FKEY_TargetAge}};
  Lines written;
  // A field counts as written once it no longer starts with "old-", even if it became empty;
  // substr(0, 4) simply returns less for a shorter text. The names come out in the order of the
  // list above, which the table's rows have to follow.
  for (const auto& [name, value] : fields)
    if (value->substr(0, 4) != "old-") written.push_back(name);
  EXPECT_EQ(written, o.written);
  EXPECT_EQ(values().FIsTokkaComic, o.comic);
  // The panel is told as soon as step 1 is complete, so a failure in step 2 still leaves the name
  // shown and the panel armed, although the attempt as a whole returns false.
  EXPECT_EQ(shown.size(), o.shownAndArmed ? 1u : 0u);
  EXPECT_EQ(armed, o.shownAndArmed ? 1 : 0);
  // A failed attempt is counted like a good one.
  EXPECT_EQ(values().FTryCntAuth, 1);
}

// A free function, unlike the fixture's Answer(), because the table of outcomes is built before
// any fixture object exists.
ScriptedZoneApi::Answer Reply(std::string body, int status = 200, std::string text = "OK") {
  return {status, std::move(text), std::move(body), std::nullopt};
}
ScriptedZoneApi::Answer Refused(std::string message) { return {0, {}, {}, std::move(message)}; }

// The block logged when a request fails outright or step 2 goes wrong. Without a reply the code is
// 0 and text and content are empty, leaving the exception's message as the only information.
Lines Outer(int code, std::string text, std::string content, std::string exception) {
  return {"서버인증 오류. HTTP ERROR CODE:" + std::to_string(code),
          "서버인증 오류. HTTP ERROR TEXT:" + text, "서버인증 오류. HTTP ERROR MESSAGE:" + content,
          "서버인증 오류. Exception:" + exception, kSeparator};
}
// Strings the groups of lines together in the given order, so a row can put the lines of a good
// first step ahead of an error block.
Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kNotAffiliate = R"({"resultcode":"401","resultmessage":"not an affiliate"})";
const std::string kNoComicKey = R"({"lumozoneid":"LZ1","agencyname":"카페","lumozonetype":"cafe"})";
// Holds a valid id and comic key besides the name of 256 characters, so the name alone can make
// the attempt fail.
const std::string kLongName = "{\"lumozoneid\":\"LZ1\",\"isTokkacomic\":\"N\",\"agencyname\":\"" +
                              [] {
                                std::string s;
                                for (int i = 0; i < 256; ++i) s += "가";
                                return s;
                              }() +
                              "\"}";
// What the log holds up to the moment the second request goes out; the rows that fail in step 2
// add their error block to it.
const Lines kStep1Good = {"1차 인증 대상 URL:" + kStep1Logged, "서버 인증 LUMOZONETYPE :pcbang",
                          "서버 인증 Comic 여부:[True]", "1차 인증 완료.",
                          "2차 인증 대상 URL:" + kStep2Logged};
const Lines kStep1AllWritten = {"FKEY_Lumozoneid", "FKEY_AgencyName", "FKEY_LumoZoneType"};

// The comic flag is left at its default of true in every row. The reply with the long name says
// "N", yet the flag stays true, because reading ends at the name, before that key is reached. The
// row names become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ways, OutcomeTable,
    ::testing::Values(
        Outcome{"Step1NoReply",
                {Refused("The connection with the server was reset")},
                Join({{"1차 인증 대상 URL:" + kStep1Logged},
                      Outer(0, "", "", "The connection with the server was reset")}),
                {}},
        Outcome{"Step1ServerError",
                {Reply("<h1>busy</h1>", 503, "Service Unavailable")},
                Join({{"1차 인증 대상 URL:" + kStep1Logged},
                      Outer(503, "Service Unavailable", "<h1>busy</h1>",
                            "HTTP/1.1 503 Service Unavailable")}),
                {}},
        // A 4xx reply is read like a good one and lacks the zone keys.
        Outcome{"NotAnAffiliate",
                {Reply(kNotAffiliate, 401, "Unauthorized")},
                {"1차 인증 대상 URL:" + kStep1Logged,
                 "1차 서버인증 오류. HTTP ERROR MESSAGE:" + kNotAffiliate},
                {}},
        Outcome{"Step1NotJson",
                {Reply("<html>hello</html>")},
                {"1차 인증 대상 URL:" + kStep1Logged,
                 "1차 서버인증 오류. HTTP ERROR MESSAGE:<html>hello</html>"},
                {}},
        Outcome{"Step1LacksAgencyName",
                {Reply(R"({"lumozoneid":"LZ1"})")},
                {"1차 인증 대상 URL:" + kStep1Logged,
                 R"(1차 서버인증 오류. HTTP ERROR MESSAGE:{"lumozoneid":"LZ1"})"},
                {"FKEY_Lumozoneid"}},
        Outcome{"Step1LacksComicKey",
                {Reply(kNoComicKey)},
                {"1차 인증 대상 URL:" + kStep1Logged, "서버 인증 LUMOZONETYPE :cafe",
                 "1차 서버인증 오류. HTTP ERROR MESSAGE:" + kNoComicKey},
                kStep1AllWritten},
        // Refused whole, never cut: the name is not written.
        Outcome{"Step1NameOf256Characters",
                {Reply(kLongName)},
                {"1차 인증 대상 URL:" + kStep1Logged,
                 "1차 서버인증 오류. HTTP ERROR MESSAGE:" + kLongName},
                {"FKEY_Lumozoneid"}},
        Outcome{"Step2ServerError",
                {Reply(kStep1), Reply("oops", 500, "Internal Server Error")},
                Join({kStep1Good, Outer(500, "Internal Server Error", "oops",
                                        "HTTP/1.1 500 Internal Server Error")}),
                kStep1AllWritten,
                true},
        // The response is cleared before each request: nothing of step 1's reply shows.
        Outcome{"Step2NoReply",
                {Reply(kStep1), Refused("The operation timed out")},
                Join({kStep1Good, Outer(0, "", "", "The operation timed out")}),
                kStep1AllWritten,
                true},
        Outcome{"Step2LacksAge",
                {Reply(kStep1), Reply(R"({"uno":"77","credential":"c"})", 403, "Forbidden")},
                Join({kStep1Good, Outer(403, "Forbidden", R"({"uno":"77","credential":"c"})",
                                        "The reply has no \"age\"")}),
                Join({kStep1AllWritten, {"FKEY_UNO", "FKEY_Credential"}}),
                true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ZoneSignInTest, ZoneTypeAndComicFlagAsRead) {
  struct Case {
    std::string members, zoneType;
    bool comic;
  };
  // Only "y" or "Y", with blanks around it ignored, allows comics; "Yes", "true" and a JSON true
  // do not. A zone type that is absent, null or blank becomes "pcbang", while any other is kept as
  // sent, blanks included. Keys match without regard to case, as "LUMOZONETYPE" shows. In the raw
  // strings "\t" is a JSON escape, not a tab.
  for (const Case& c : std::vector<Case>{
           {R"("isTokkacomic":"Y")", "pcbang", true},
           {R"("isTokkacomic":"y","lumozonetype":null)", "pcbang", true},
           {R"("isTokkacomic":" Y\t","lumozonetype":" \t")", "pcbang", true},
           {R"("isTokkacomic":"N","lumozonetype":" cafe ")", " cafe ", false},
           {R"("isTokkacomic":"Yes","LUMOZONETYPE":"hotel")", "hotel", false},
           {R"("isTokkacomic":"true")", "pcbang", false},
           {R"("isTokkacomic":true)", "pcbang", false},
           {R"("isTokkacomic":"")", "pcbang", false},
           {R"("isTokkacomic":null)", "pcbang", false},
       }) {
    // Starts from the opposite of what is expected, so a flag that the attempt failed to write
    // cannot pass.
    values().FIsTokkaComic = !c.comic;
    // The two keys ahead of the case's members are the ones a reply must have for step 1 to get as
    // far as the zone type.
    Answer(R"({"lumozoneid":"z","agencyname":"a",)" + c.members + "}");
    Answer(kStep2);
    EXPECT_TRUE(Authenticate()) << c.members;
    EXPECT_EQ(values().FKEY_LumoZoneType, c.zoneType) << c.members;
    EXPECT_EQ(values().FIsTokkaComic, c.comic) << c.members;
  }
}

TEST_F(ZoneSignInTest, CountsEveryCallAndTimesAcrossTheTickWrap) {
  NoReply("down");
  Answer(kNotAffiliate, 404, "Not Found");
  Answer(kStep1);
  Answer(R"({"uno":"9","credential":"short","age":""})");
  clock.ticks = {0xFFFFFF80u, 0x0000006Au};  // 128 + 106 = 234 ms across the wrap
  EXPECT_FALSE(Authenticate());
  // Goes back to the start reading, so the next attempt's times do not depend on how often the one
  // before read the clock.
  clock.reads = 0;
  EXPECT_FALSE(Authenticate());
  clock.reads = 0;
  EXPECT_TRUE(Authenticate());
  // The two failures count as well, which makes the good attempt the third, both here and in its
  // log line.
  EXPECT_EQ(values().FTryCntAuth, 3);
  const Lines lines = Messages();
  // Looks at the last three lines alone. A credential of five characters still gets the " ..."
  // although nothing was cut, and an empty age is accepted as long as its key is there.
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
            (Lines{"credential:short ...", "UNO:9",
                   "인증절차가 완료되었습니다.3 번째.\r소요시간:234(msec)"}));
}

// A credential as the zone API hands them out: long, with "+/=".
const std::string kLongCredential = "Q1VBAWDIFMxSZU1sScD9DTZ0EEkaYHTuYRDo+/==";
// The first ten characters of the credential above, followed by the mark that it was cut.
const std::string kLongShown = "Q1JFREVOVE ...";

TEST_F(ZoneSignInTest, ALongCredentialOrTheKeyNeverReachesTheLogOnAnyPath) {
  const std::string& c = kLongCredential;
  const std::string key = settings::kZoneApiKey;
  // Each inner list is one attempt, with one answer if it ends in step 1 and two if it reaches
  // step 2. The order matters at the end: the last reply holds the credential without any key name
  // beside it, so it can only be recognised because the attempt before signed in with it.
  const std::vector<std::vector<ScriptedZoneApi::Answer>> attempts = {
      // Step 1 handler: a reply without the zone keys.
      {Reply(R"({"resultcode":"401","credential":")" + c + R"(","apikey":")" + key + "\"}", 401,
             "Unauthorized")},
      // Outer handler, step 1: an error page quoting the address it was asked for.
      {Reply("<p>bad request /lumozone?apikey=" + key + "&credential=" + c + "</p>", 503,
             "Busy credential=" + c)},
      // Step 2 replies that hold the credential but fail: no "age", no "uno",
      // a server error, cut off inside the value, a JSON text inside a string.
      {Reply(kStep1), Reply(R"({"uno":"77","credential":")" + c + "\"}", 403, "Forbidden")},
      {Reply(kStep1), Reply(R"({"credential":")" + c + R"(","age":"19"})")},
      {Reply(kStep1), Reply(R"({"CREDENTIAL" : ")" + c + "\"}", 500, "Internal Server Error")},
      {Reply(kStep1), Reply(R"({"uno":"77","credential":")" + c)},
      {Reply(kStep1), Reply(R"({"error":"{\"credential\":\")" + c + R"(\"}"})")},
      // Signed in: from now on the credential is known wherever it shows.
      {Reply(kStep1), Reply(R"({"uno":"77","credential":")" + c + R"(","age":"19"})")},
      {Reply("<p>token " + c + " expired</p>", 500, "Internal Server Error")},
  };
  // All answers go into a single queue, so an attempt that sent more or fewer requests than its
  // list holds would shift the replies of those after it.
  for (const auto& attempt : attempts)
    for (const auto& answer : attempt) api->answers.push_back(answer);
  // The results are ignored on purpose, since all but one attempt fail; what counts is the log
  // they leave.
  for (size_t i = 0; i < attempts.size(); ++i) Authenticate();

  const std::string raw = env.files.Contents(kLog);
  // Eleven characters are one more than may be shown, so this also finds a credential that was cut
  // too late, not only a complete one.
  EXPECT_EQ(raw.find(c.substr(0, 11)), std::string::npos) << raw;
  EXPECT_EQ(raw.find(key), std::string::npos) << raw;
  // Each attempt shows the cut credential once where its reply held it, the
  // 503 three times (its status text, body and error message), the good
  // attempt in its own line.
  size_t shown = 0;
  for (size_t at = raw.find(kLongShown); at != std::string::npos; at = raw.find(kLongShown, at + 1))
    ++shown;
  // Nine attempts give 8 x 1 + 3 = 11 showings, which is attempts.size() + 2.
  EXPECT_EQ(shown, attempts.size() + 2);
  // Masking concerns the log alone: the stored credential is complete, and the failed last attempt
  // has not cleared it.
  EXPECT_EQ(values().FKEY_Credential, c);
}

}  // namespace
}  // namespace lumo
