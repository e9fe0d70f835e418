/*
 * Reads web server access logs, plain or gzip, and turns the update reports found in their request
 * lines into per-version counts, printed as a table, as JSON or as a one-line verdict with an exit
 * code. RunHealthCommand fixes the settings first, then feeds each log line through AddLine, which
 * parses it, drops what is too old or over an address's daily share, and hands the rest to Count.
 * The table is the shared state: printing and judging read it once the logs are in. Rates carry
 * Wilson intervals, so a few reports do not look like a firm result. Crash offsets become function
 * names through an external addr2line.
 */
#include "tools/pack/Health.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "base/Decimal.h"

// Handed to posix_spawnp in Symbolize so the child gets this process's environment. POSIX leaves
// the declaration to the program.
extern char** environ;

namespace lumo::pack::health {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at the end of its year and the month
  // formula below needs no leap case.
  y -= m <= 2;
  // Division in C++ rounds towards zero; taking off 399 first makes it round down for negative
  // years, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 March gives 2 / 5 + 0 = 0, and 10 October gives (153 * 7 + 2) / 5 + 9 =
  // 223.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives era 4
  // and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The fixed-width field of `count` digits at `at` (zeros in front allowed).
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  // The limit of nine nines keeps the cast to int below from overflowing. Callers check the text's
  // length first, because substr throws when `at` lies past the end.
  const std::optional<uint64_t> digits =
      ParseDecimal(text.substr(at, count), 999999999, LeadingZeros::kAllowed);
  if (!digits) return false;
  value = static_cast<int>(*digits);
  return true;
}

// "10/Oct/2026:13:55:36 +0900" to UTC seconds.
std::optional<int64_t> ParseLogTime(std::string_view t) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The length is settled before any index is read, and the fixed offsets below count on it.
  if (t.size() != 26 || t[2] != '/' || t[6] != '/' || t[11] != ':' || t[14] != ':' ||
      t[17] != ':' || t[20] != ' ' || (t[21] != '+' && t[21] != '-')) {
    return std::nullopt;
  }
  int day, year, hour, minute, second, zh, zm;
  if (!Digits(t, 0, 2, day) || !Digits(t, 7, 4, year) || !Digits(t, 12, 2, hour) ||
      !Digits(t, 15, 2, minute) || !Digits(t, 18, 2, second) || !Digits(t, 22, 2, zh) ||
      !Digits(t, 24, 2, zm)) {
    return std::nullopt;
  }
  // The position in the packed names gives the month: "Oct" is at 27, so 27 / 3 + 1 = 10. A match
  // that straddles two names, such as "anF" at 1, fails the test for a multiple of 3. The case
  // must match.
  const size_t month = kMonths.find(t.substr(3, 3));
  if (month == std::string_view::npos || month % 3 != 0 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60 || zh > 23 || zm > 59) {
    return std::nullopt;
  }
  // Local time is ahead of UTC by the zone, so the zone is subtracted: 13:55:36 +0900 is 50136 -
  // 32400 = 17736 seconds into the day, or 04:55:36 UTC.
  const int64_t zone = (t[21] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
  return DaysFromCivil(year, static_cast<unsigned>(month / 3 + 1), static_cast<unsigned>(day)) *
             86400 +
         hour * 3600 + minute * 60 + second - zone;
}

// Cuts the text before `end` off the front of `rest` and drops the delimiter too. When the
// delimiter is missing both come back empty, so callers need to test only for an empty field.
std::string_view Field(std::string_view& rest, char end) {
  const size_t at = rest.find(end);
  if (at == std::string_view::npos) {
    rest = {};
    return {};
  }
  const std::string_view field = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return field;
}

template <typename Map>
uint64_t Sum(const Map& counts) {
  uint64_t total = 0;
  for (const auto& [kind, count] : counts) total += count;
  return total;
}

// Counts `key` in `counts`, keeping at most `max` distinct keys: a key past
// them is counted as "(others)", so forged kinds cannot grow the table.
void CountKind(std::map<std::string, uint64_t>& counts, const std::string& key, size_t max) {
  auto it = counts.find(key);
  if (it == counts.end()) {
    // The table can reach max + 1 entries, the extra one being "(others)". Keys that got in before
    // it filled up go on being counted under their own names.
    it = counts.size() < max ? counts.emplace(key, 0).first
                             : counts.try_emplace("(others)", 0).first;
  }
  ++it->second;
}

}  // namespace

// Takes a line apart from left to right: the address up to the first space, the stamp in brackets,
// the quoted request, then the status. Whatever stands between the address and the first '[' is
// skipped. A part that does not fit gives nullopt, which AddLine counts as unreadable.
std::optional<AccessLine> ParseAccessLine(std::string_view line) {
  AccessLine parsed;
  std::string_view rest = line;
  parsed.address = Field(rest, ' ');
  if (parsed.address.empty()) return std::nullopt;
  const size_t open = rest.find('[');
  // The bracket, 26 characters of stamp and the closing bracket take 28 characters, so the size
  // test also covers the index open + 27.
  if (open == std::string_view::npos || rest.size() < open + 28 || rest[open + 27] != ']') {
    return std::nullopt;
  }
  const std::string_view stamp = rest.substr(open + 1, 26);
  // Lines of one second share their stamp: the last one read is remembered.
  thread_local char lastStamp[26] = {};
  // INT64_MIN means that this thread has parsed no stamp yet, so the zeroed lastStamp cannot be
  // taken for a match.
  thread_local int64_t lastTime = INT64_MIN;
  if (lastTime != INT64_MIN && std::memcmp(lastStamp, stamp.data(), 26) == 0) {
    parsed.time = lastTime;
  } else {
    const auto time = ParseLogTime(stamp);
    if (!time) return std::nullopt;
    // Remembered only after a successful parse, so a bad stamp is parsed and refused again each
    // time it turns up.
    std::memcpy(lastStamp, stamp.data(), 26);
    parsed.time = lastTime = *time;
  }
  rest.remove_prefix(open + 28);
  if (!rest.starts_with(" \"")) return std::nullopt;
  rest.remove_prefix(2);
  // The request ends at the first quote. Without one, `request` is empty, so the method is empty
  // too and the line is refused below.
  std::string_view request = Field(rest, '"');
  parsed.method = Field(request, ' ');
  // With no second space find gives npos, and substr then takes the whole remainder as the target.
  parsed.target = request.substr(0, request.find(' '));
  if (parsed.method.empty() || parsed.target.empty()) return std::nullopt;
  // The status: three digits after the request.
  if (rest.size() < 4 || rest[0] != ' ' || rest[1] < '1' || rest[1] > '5' || rest[2] < '0' ||
      rest[2] > '9' || rest[3] < '0' || rest[3] > '9' || (rest.size() > 4 && rest[4] != ' ')) {
    return std::nullopt;
  }
  // The status had to have the right form but is not stored, so AddLine counts a report whatever
  // the server answered.
  return parsed;
}

// Calls `line` for each line of the file, without its line ending. The view points into a buffer
// that is reused, so it holds only during the call. A line over 64 KiB is passed once as an empty
// view, which AddLine counts as unreadable. Throws when the file cannot be opened or read; lines
// delivered before a read error stay delivered.
void ReadLogLines(const std::string& path, const std::function<void(std::string_view)>& line) {
  constexpr size_t kLongestLine = 64 * 1024;
  constexpr size_t kChunk = 1 << 20;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  unsigned char magic[2] = {};
  // pread leaves the file position at 0, so reading starts with the first byte in either case. On
  // a pipe pread fails, and the input is taken as plain text.
  const bool gzip = ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  gzFile gz = nullptr;
  if (gzip) {
    // Once this succeeds the gzFile owns the descriptor, and gzclose closes both. Until then it
    // has to be closed by hand.
    gz = gzdopen(fd, "rb");
    if (!gz) {
      ::close(fd);
      throw std::runtime_error("cannot read " + path);
    }
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(gz, 256 * 1024);
  }
  // Both readers return the bytes read, 0 at the end and a negative number on an error, so the
  // loop below need not know which one it has.
  auto read = [&](char* into, size_t size) -> ssize_t {
    if (gz) return gzread(gz, into, static_cast<unsigned>(size));
    return ::read(fd, into, size);
  };
  // `kept` is at most kLongestLine when a read starts, so a full chunk fits behind it.
  std::unique_ptr<char[]> buffer(new char[kChunk + kLongestLine]);
  size_t kept = 0;        // bytes of an unfinished line at the buffer's start
  bool skipping = false;  // inside a line too long to keep
  std::string error;
  for (;;) {
    const ssize_t got = read(buffer.get() + kept, kChunk);
    if (got < 0) {
      // Held back rather than thrown here, so that the file is closed first.
      error = "cannot read " + path;
      break;
    }
    const char* begin = buffer.get();
    const char* end = buffer.get() + kept + got;
    if (got == 0) {
      // The last line may lack its newline. The tail of an over-long line is left out, since that
      // line has been reported already.
      if (kept > 0 && !skipping) line(std::string_view(begin, kept));
      break;
    }
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
      if (!nl) break;
      // This newline ends an over-long line that was reported when skipping began, so nothing is
      // passed on for it.
      if (skipping) {
        skipping = false;
      } else if (static_cast<size_t>(nl - begin) > kLongestLine) {
        line({});
      } else {
        // Drops the '\r' of a CRLF ending. The test nl > begin keeps an empty line from looking at
        // the byte before it.
        const char* last = nl > begin && nl[-1] == '\r' ? nl - 1 : nl;
        line(std::string_view(begin, last - begin));
      }
      begin = nl + 1;
    }
    kept = end - begin;
    // The unfinished line is too long already: report it once, throw away what was read and go on
    // without storing it. This also keeps `kept` within the space reserved for it.
    if (kept > kLongestLine) {
      if (!skipping) line({});
      skipping = true;
      kept = 0;
    } else {
      // The unfinished line moves to the front for the next chunk to follow it. The two ranges can
      // overlap, which memcpy does not allow.
      std::memmove(buffer.get(), begin, kept);
    }
  }
  if (gz) {
    gzclose(gz);
  } else {
    ::close(fd);
  }
  if (!error.empty()) throw std::runtime_error(error);
}

uint64_t VersionHealth::Refused() const { return Sum(refused); }
uint64_t VersionHealth::RolledBack() const { return Sum(rolledBack); }

// Gives null for a version that no counted report named. The pointer leads into the table itself.
const VersionHealth* HealthTable::Find(std::string_view version) const {
  const auto it = versions_.find(std::string(version));
  return it == versions_.end() ? nullptr : &it->second;
}

// A bitmap with one bit per id: id 130 is bit 2 of word 2. It is as long as the highest id needs,
// which stays small because AddressId hands out ids from 0 without gaps. The count grows only when
// a bit was clear, so repeats do not raise it.
void AddressSet::Add(uint32_t id) {
  if (id / 64 >= bits_.size()) bits_.resize(id / 64 + 1);
  uint64_t& word = bits_[id / 64];
  const uint64_t bit = uint64_t{1} << (id % 64);
  if (!(word & bit)) {
    word |= bit;
    ++count_;
  }
}

// Gives an address its id, adding it when it is new. The id is its index in addresses_, where
// entries are only appended here, so ids stay valid when the slot table is rebuilt.
uint32_t HealthTable::AddressId(std::string_view address) {
  // Open addressing over a power-of-two table of entry numbers (plus one; 0 is empty), at
  // most half full: a lookup is a hash, a slot and the entry it names.
  if ((addresses_.size() + 1) * 2 > slots_.size()) {
    // Doubling from 1024 keeps the size a power of two, which the masks with size - 1 need. With
    // 512 entries in 1024 slots, 513 * 2 = 1026 is over the size, so the next call grows the table
    // to 2048 even if its address is known.
    std::vector<uint32_t> grown(std::max<size_t>(1024, slots_.size() * 2), 0);
    for (uint32_t i = 0; i < addresses_.size(); ++i) {
      size_t at = std::hash<std::string_view>{}(addresses_[i].address) & (grown.size() - 1);
      while (grown[at] != 0) at = (at + 1) & (grown.size() - 1);
      grown[at] = i + 1;
    }
    slots_ = std::move(grown);
  }
  size_t at = std::hash<std::string_view>{}(address) & (slots_.size() - 1);
  // Linear probing: step on until the address or an empty slot turns up. With at least half the
  // slots empty, the loop must end.
  for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
    if (addresses_[slots_[at] - 1].address == address) return slots_[at] - 1;
  }
  // INT64_MIN marks an entry that has no day yet, so WithinAddressShare has no counts to put aside
  // the first time.
  addresses_.push_back({std::string(address), INT64_MIN, {}});
  // The size after the append is the index plus one, the form that slots hold.
  slots_[at] = static_cast<uint32_t>(addresses_.size());
  return slots_[at] - 1;
}

// Counts a report against its address's share for one UTC day and one kind of event. Returns
// false, leaving the count as it is, once that share is used up; a flood of one event does not use
// up the share of another.
bool HealthTable::WithinAddressShare(uint32_t id, int64_t time, report::Event event) {
  // Rounds down for times before 1970 as well: -1 gives (-1 - 86399) / 86400 = -1, not day 0.
  const int64_t day = time >= 0 ? time / 86400 : (time - 86399) / 86400;
  AddressEntry& entry = addresses_[id];
  if (entry.day != day) {
    // A log is read in time order, so an address moves to a new day once a day; the
    // counts of its other days wait aside, for a log read out of order.
    const auto key = [id](int64_t d) { return uint64_t{id} << 32 | static_cast<uint32_t>(d); };
    // The key has the id in its upper 32 bits and the day in its lower 32, so no two addresses
    // share an entry.
    if (entry.day != INT64_MIN) otherDays_[key(entry.day)] = entry.counts;
    // A day seen before carries on from the counts it had, so going back and forth between days
    // does not renew the share.
    const auto it = otherDays_.find(key(day));
    entry.counts = it == otherDays_.end() ? DayCounts{} : it->second;
    entry.day = day;
  }
  uint32_t& count = entry.counts[static_cast<size_t>(event)];
  if (count >= settings_.maxPerAddressDay) return false;
  ++count;
  return true;
}

// Passes one log line through the filters in turn; a report that a filter stops raises that
// filter's counter and goes no further. `lines` covers all of them.
void HealthTable::AddLine(std::string_view line) {
  ++lines;
  const auto access = ParseAccessLine(line);
  if (!access) {
    ++unreadable;
    return;
  }
  // Other traffic in the log is normal, so it shows up in `lines` and nowhere else.
  if (access->method != "GET" || !access->target.starts_with(report::kReportPath)) return;
  const auto parsed = report::ParseReportView(access->target);
  if (!parsed) {
    ++malformed;
    return;
  }
  // Tested before the address is looked up, so old reports take neither an id nor a part of the
  // daily share.
  if (access->time < settings_.since) {
    ++beforeSince;
    return;
  }
  const uint32_t address = AddressId(access->address);
  if (!WithinAddressShare(address, access->time, parsed->event)) {
    ++overAddressCap;
    return;
  }
  ++reports;
  Count(*parsed, address, access->time);
}

void HealthTable::Count(const report::ReportView& r, uint32_t address, int64_t time) {
  using report::Event;
  // These four events are about the version an update leads to, so they count for `to`; the others
  // are about the version that sent them and count for `from`.
  const bool aboutTarget = r.event == Event::kInstalled || r.event == Event::kRefused ||
                           r.event == Event::kRolledBack || r.event == Event::kStuck;
  const std::string_view version = aboutTarget ? r.to : r.from;
  // Neighbouring reports often name the same version, so the last one found is kept to save a
  // lookup. The pointer needs a container whose elements stay in place when others are added.
  if (!lastVersion_ || lastVersion_->version != version) {
    auto it = versions_.find(std::string(version));
    if (it == versions_.end()) {
      // Caps how many versions forged reports can create. A report dropped here has already been
      // counted in `reports` and in its address's share.
      if (versions_.size() >= kMaxVersions) return;
      it = versions_.emplace(std::string(version), VersionHealth{}).first;
      it->second.version = version;
    }
    lastVersion_ = &it->second;
  }
  VersionHealth& v = *lastVersion_;
  const auto runAddress = [&] { v.runAddresses.Add(address); };
  switch (r.event) {
    case Event::kInstalled:
      // Any result other than "delta" counts as a full install.
      ++(r.result == "delta" ? v.installedDelta : v.installedFull);
      break;
    case Event::kRefused:
      CountKind(v.refused, std::string(r.result), kMaxKinds);
      runAddress();
      break;
    case Event::kRolledBack:
      CountKind(v.rolledBack, std::string(r.result), kMaxKinds);
      runAddress();
      break;
    case Event::kStuck:
      ++v.stuck;
      runAddress();
      break;
    case Event::kRecovered:
      ++(r.result == "finished" ? v.recoveredFinished : v.recoveredRolledBack);
      break;
    case Event::kStarted:
      // A start too recent to have settled is kept out of the rates. With now 10000 and
      // settleSeconds 600, a start at 9401 is in flight and one at 9400 counts. INT64_MAX as `now`
      // turns the test off.
      if (settings_.now != INT64_MAX && time > settings_.now - settings_.settleSeconds) {
        ++v.startedInFlight;
        break;
      }
      ++v.started;
      runAddress();
      v.startAddresses.Add(address);
      break;
    case Event::kAlive:
      ++v.alive;
      if (r.result == "signin") ++v.aliveSignedIn;
      break;
    case Event::kCrash:
      // Counts each crash, even when its signature ends up under "(others)".
      ++v.crashes;
      CountKind(v.crashSignatures,
                std::string(r.result) + " " + std::string(r.module) + "+" + std::string(r.offset),
                kMaxKinds);
      break;
  }
}

// Finds the z below which a share p of the standard normal distribution lies: 0.975 gives about
// 1.96. The distribution function rises with z, so halving the range closes in on it.
double NormalQuantile(double p) {
  // Bisection on the normal distribution function, to well below what a rate shows.
  double low = -40, high = 40;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return (low + high) / 2;
}

// The Wilson score interval for successes out of trials, which stays useful for small counts and
// for rates near 0. With 5 of 100 and z 1.96 the centre is 0.0666 and the half width 0.0451, so
// about 2.2% to 11.2%. `successes` must not exceed `trials`, or the square root may be taken of a
// negative number.
Interval Wilson(uint64_t successes, uint64_t trials, double z) {
  if (trials == 0) return {};
  const double n = static_cast<double>(trials);
  const double p = static_cast<double>(successes) / n;
  const double z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // The clamps take off rounding errors that would put a bound just outside 0 to 1.
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

namespace {

// Shares below 10% get a second decimal: 0.0154 is "1.54%", 0.25 is "25.0%" and 0 is "0.0%".
std::string Percent(double fraction) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(fraction < 0.1 && fraction > 0 ? 2 : 1) << fraction * 100
       << "%";
  return text.str();
}

std::string RateText(uint64_t k, uint64_t n, size_t addresses) {
  if (n == 0) return "-";
  // A quantile of 0.975 leaves 2.5% out on each side, which makes the interval 95%. For 5 of 100
  // from 40 addresses the text is "5/100 5.00% [2.15% - 11.2%] from 40 addresses".
  const Interval i = Wilson(k, n, NormalQuantile(0.975));
  return std::to_string(k) + "/" + std::to_string(n) + " " +
         Percent(static_cast<double>(k) / static_cast<double>(n)) + " [" + Percent(i.low) + " - " +
         Percent(i.high) + "] from " + std::to_string(addresses) + " address" +
         (addresses == 1 ? "" : "es");
}

std::string KindsText(const std::map<std::string, uint64_t>& kinds) {
  std::string text;
  for (const auto& [kind, count] : kinds) {
    text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  }
  return text;
}

std::vector<std::pair<std::string, uint64_t>> TopCrashes(const VersionHealth& v, size_t count) {
  std::vector<std::pair<std::string, uint64_t>> top(v.crashSignatures.begin(),
                                                    v.crashSignatures.end());
  // A stable sort leaves equal counts in the map's alphabetical order, so the same logs print the
  // same list.
  std::stable_sort(top.begin(), top.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > count) top.resize(count);
  return top;
}

// "c0000005 LUMOLauncher.exe+1a2b0" to its function and line, with --debug.
std::string SignatureSymbol(const std::string& debugDir, const std::string& version,
                            const std::string& signature) {
  // The last '+' is the one before the offset, as a module's name may hold others: "c0000005
  // a+b.dll+1f" gives a+b.dll and 0x1f. "(others)" has no space and so gets no symbol.
  const size_t space = signature.find(' '), plus = signature.rfind('+');
  if (debugDir.empty() || space == std::string::npos || plus == std::string::npos || plus < space) {
    return "";
  }
  const std::string module = signature.substr(space + 1, plus - space - 1);
  return Symbolize(debugDir, version, module,
                   std::strtoull(signature.c_str() + plus + 1, nullptr, 16));
}

// Absolute ("2026-12-18", "2026-12-18T05:00", "2026-12-18T05:00:30Z", "@SECONDS")
// or before `now` ("90m", "24h", "7d").
std::optional<int64_t> ParseTime(const std::string& text, int64_t now) {
  // "90m" is now - 5400. The absolute forms end in a digit or 'Z', so the suffix cannot be
  // mistaken, and the limit of a million keeps the product far from overflowing.
  if (text.size() >= 2 && (text.back() == 'm' || text.back() == 'h' || text.back() == 'd')) {
    const std::optional<uint64_t> count =
        ParseDecimal(std::string_view(text).substr(0, text.size() - 1), 1000000);
    if (!count) return std::nullopt;
    const int64_t unit = text.back() == 'm' ? 60 : text.back() == 'h' ? 3600 : 86400;
    return now - static_cast<int64_t>(*count) * unit;
  }
  if (text.size() > 1 && text[0] == '@') {
    const std::optional<uint64_t> seconds =
        ParseDecimal(std::string_view(text).substr(1), INT64_MAX);
    if (!seconds) return std::nullopt;
    return static_cast<int64_t>(*seconds);
  }
  std::string t = text;
  // Times are UTC with or without the 'Z', so it can simply be dropped.
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  int year, month, day, hour = 0, minute = 0, second = 0;
  const std::string_view v = t;
  auto at = [&](size_t i, char c) { return v.size() > i && v[i] == c; };
  if (v.size() < 10 || !Digits(v, 0, 4, year) || !at(4, '-') || !Digits(v, 5, 2, month) ||
      !at(7, '-') || !Digits(v, 8, 2, day)) {
    return std::nullopt;
  }
  if (v.size() > 10) {
    if ((!at(10, 'T') && !at(10, ' ')) || v.size() < 16 || !Digits(v, 11, 2, hour) ||
        !at(13, ':') || !Digits(v, 14, 2, minute)) {
      return std::nullopt;
    }
    // Past the minutes only the exact form with seconds is accepted, so the length must be 16 or
    // 19.
    if (v.size() > 16 && (v.size() != 19 || !at(16, ':') || !Digits(v, 17, 2, second))) {
      return std::nullopt;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

// "5%" and "0.05" both give 0.05, while a bare "5" is refused as being over 1.
std::optional<double> ParseFraction(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  if (*end == '%') {
    value /= 100;
    ++end;
  }
  // Written as a negated range so that NaN, which strtod accepts, is refused too: its comparisons
  // are false.
  if (*end != '\0' || !(value >= 0 && value <= 1)) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseCount(const std::string& text, uint64_t min) {
  const std::optional<uint64_t> value = ParseDecimal(text, 999999999999);
  if (!value || *value < min) return std::nullopt;
  return value;
}

void PrintTable(const HealthTable& table, const std::string& candidate, const std::string& debugDir,
                std::ostream& out) {
  out << table.lines << " lines, " << table.reports << " reports counted";
  if (table.overAddressCap) out << ", " << table.overAddressCap << " over an address's daily share";
  if (table.beforeSince) out << ", " << table.beforeSince << " before --since";
  if (table.malformed) out << ", " << table.malformed << " malformed reports";
  if (table.unreadable) out << ", " << table.unreadable << " lines not in the log format";
  out << "\nrates: count/total, share [95% Wilson interval], source addresses behind them\n";
  for (const auto& [version, v] : table.Versions()) {
    // Without a candidate, all versions are printed.
    if (!candidate.empty() && version != candidate) continue;
    out << "\nversion " << version << "\n";
    out << "  runs             " << v.Runs() << " from " << v.runAddresses.size() << " address"
        << (v.runAddresses.size() == 1 ? "" : "es");
    if (v.startedInFlight) out << " (" << v.startedInFlight << " starts still in flight)";
    out << "\n  installs         full " << v.installedFull << ", delta " << v.installedDelta
        << "\n";
    out << "  refused          " << RateText(v.Refused(), v.Runs(), v.runAddresses.size());
    if (!v.refused.empty()) out << ": " << KindsText(v.refused);
    out << "\n  rolled back      " << RateText(v.RolledBack(), v.Runs(), v.runAddresses.size());
    if (!v.rolledBack.empty()) out << ": " << KindsText(v.rolledBack);
    out << "\n  would not end    " << v.stuck << "\n";
    if (v.recoveredFinished + v.recoveredRolledBack) {
      out << "  recovered        finished " << v.recoveredFinished << ", rolled back "
          << v.recoveredRolledBack << "\n";
    }
    out << "  crash-free starts "
        << RateText(v.CrashFreeStarts(), v.started, v.startAddresses.size()) << "\n";
    // Crash reports can outnumber counted starts, and Wilson needs a count no larger than the
    // total. With 7 crashes and 5 starts this shows 5/5 and the note after it.
    out << "  crash rate       "
        << RateText(std::min(v.crashes, v.started), v.started, v.startAddresses.size())
        << (v.crashes > v.started ? " (more crash reports than starts)" : "") << "\n";
    out << "  failures         " << RateText(v.Failures(), v.Runs(), v.runAddresses.size()) << "\n";
    for (const auto& [signature, count] : TopCrashes(v, 5)) {
      const std::string symbol = SignatureSymbol(debugDir, version, signature);
      out << "    " << std::setw(6) << count << "  " << signature
          << (symbol.empty() ? "" : "  " + symbol) << "\n";
    }
  }
}

// With no trials the rate is 0.0 rather than 0 / 0, which the JSON library would write as null. An
// "of" of 0 tells this from a real rate of zero.
nlohmann::ordered_json RateJson(uint64_t k, uint64_t n, size_t addresses) {
  const Interval i = Wilson(k, n, NormalQuantile(0.975));
  return {{"count", k},
          {"of", n},
          {"rate", n ? static_cast<double>(k) / static_cast<double>(n) : 0.0},
          {"low", i.low},
          {"high", i.high},
          {"addresses", addresses}};
}

void PrintJson(const HealthTable& table, const std::string& candidate, const std::string& debugDir,
               std::ostream& out) {
  nlohmann::ordered_json root = {{"lines", table.lines},
                                 {"reports", table.reports},
                                 {"over_address_share", table.overAddressCap},
                                 {"before_since", table.beforeSince},
                                 {"malformed_reports", table.malformed},
                                 {"unreadable_lines", table.unreadable},
                                 {"interval", "wilson 95%"},
                                 {"versions", nlohmann::ordered_json::array()}};
  for (const auto& [version, v] : table.Versions()) {
    if (!candidate.empty() && version != candidate) continue;
    nlohmann::ordered_json crashes = nlohmann::ordered_json::array();
    for (const auto& [signature, count] : TopCrashes(v, 10)) {
      crashes.push_back({{"signature", signature},
                         {"count", count},
                         {"symbol", SignatureSymbol(debugDir, version, signature)}});
    }
    root["versions"].push_back(
        {{"version", version},
         {"runs", v.Runs()},
         {"addresses", v.runAddresses.size()},
         {"starts_in_flight", v.startedInFlight},
         {"installs", {{"full", v.installedFull}, {"delta", v.installedDelta}}},
         {"refused", RateJson(v.Refused(), v.Runs(), v.runAddresses.size())},
         {"refused_by", v.refused},
         {"rolled_back", RateJson(v.RolledBack(), v.Runs(), v.runAddresses.size())},
         {"rolled_back_by", v.rolledBack},
         {"would_not_end", v.stuck},
         {"recovered", {{"finished", v.recoveredFinished}, {"rolled_back", v.recoveredRolledBack}}},
         {"crash_free_starts", RateJson(v.CrashFreeStarts(), v.started, v.startAddresses.size())},
         {"signed_in", v.aliveSignedIn},
         {"crashes", RateJson(std::min(v.crashes, v.started), v.started, v.startAddresses.size())},
         {"failures", RateJson(v.Failures(), v.Runs(), v.runAddresses.size())},
         {"top_crashes", crashes}});
  }
  out << root.dump(2) << "\n";
}

constexpr const char* kHealthUsage =
    "usage: lumo-pack health [--since TIME] [--now TIME] [--candidate VERSION] [--debug DIR]\n"
    "                        [--json] [--max-per-address M] ACCESS_LOG...\n"
    "       lumo-pack health --guard --candidate VERSION --max-failure P --min-runs N\n"
    "                        [--min-addresses K] [--alpha A] [--looks-per-day L]\n"
    "                        [--since TIME] [--now TIME] [--max-per-address M] ACCESS_LOG...\n"
    "  TIME: 2026-12-18, 2026-12-18T05:00[:00][Z] (UTC), @SECONDS, or 90m / 24h / 7d before now\n"
    "  P: a fraction (0.05) or a percentage (5%)\n";

}  // namespace

// Judges one version by the lower bound of its failure rate, so that chance in a small sample does
// not condemn it. The caller gets the figures, a sentence for people and the exit code.
GuardVerdict Guard(const HealthTable& table, const GuardSettings& settings) {
  GuardVerdict verdict;
  // Each look is one more chance of a false alarm, so alpha is split among a day's looks: 0.05
  // over 24 looks is about 0.0021 each, which raises z from 1.64 to about 2.9. The max avoids
  // dividing by zero.
  const double level = settings.alpha / std::max<uint32_t>(1, settings.looksPerDay);
  verdict.z = NormalQuantile(1 - level);
  const VersionHealth* v = table.Find(settings.candidate);
  if (v) {
    verdict.runs = v->Runs();
    verdict.failures = v->Failures();
    verdict.addresses = v->runAddresses.size();
    verdict.lowerBound = Wilson(verdict.failures, verdict.runs, verdict.z).low;
  }
  std::ostringstream text;
  text << "candidate " << settings.candidate << ": " << verdict.failures << " failures in "
       << verdict.runs << " runs from " << verdict.addresses << " addresses";
  // Comes before the rate is judged: too few runs or too few addresses gives kGuardTooFew however
  // high the rate is.
  if (verdict.runs < settings.minRuns || verdict.addresses < settings.minAddresses) {
    verdict.exit = kGuardTooFew;
    text << "; too few to judge (at least " << settings.minRuns << " runs from "
         << settings.minAddresses << " addresses)";
  } else {
    // A bound equal to the limit is still within it. With z 1.645 and a limit of 5%, 8 failures in
    // 100 runs have a bound of about 4.6% and pass, while 12 have about 7.6% and do not.
    verdict.exit = verdict.lowerBound > settings.maxFailure ? kGuardAbove : kGuardWithin;
    text << "; failure rate at least " << Percent(verdict.lowerBound) << " (one-sided Wilson, z "
         << std::fixed << std::setprecision(2) << verdict.z << ", level " << std::setprecision(6)
         << level << " = " << settings.alpha << " / " << settings.looksPerDay << " looks a day) "
         << (verdict.exit == kGuardAbove ? "is above" : "is not above") << " the limit "
         << Percent(settings.maxFailure);
  }
  verdict.text = text.str();
  return verdict;
}

// Turns an offset in a module into "function at file:line" by running addr2line on the copy in the
// debug folder. Returns an empty string when any step fails, so a report is printed without the
// symbol instead of stopping.
std::string Symbolize(const std::string& debugDir, const std::string& version,
                      const std::string& module, uint64_t offset) {
  std::string path;
  std::string bytes;
  // A copy in the version's own folder is preferred to a shared one. The first that opens is used,
  // and if it does not prove usable the other is not tried.
  for (const std::string& candidate :
       {debugDir + "/" + version + "/" + module, debugDir + "/" + module}) {
    std::ifstream in(candidate, std::ios::binary);
    if (!in) continue;
    bytes.resize(4096);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    path = candidate;
    break;
  }
  // Reads past the end give 0, so a short or damaged file fails the comparisons below instead of
  // running over the buffer.
  auto u16 = [&](size_t at) {
    return at + 2 <= bytes.size()
               ? uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
               : 0u;
  };
  auto u32 = [&](size_t at) { return at + 4 <= bytes.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
  if (path.empty() || u16(0) != 0x5a4d) return "";
  const size_t pe = u32(0x3c);
  if (u32(pe) != 0x4550) return "";
  const uint32_t machine = u16(pe + 4);
  const size_t optional = pe + 24;
  uint64_t imageBase = 0;
  const char* tool = nullptr;
  if (machine == 0x14c && u16(optional) == 0x10b) {
    imageBase = u32(optional + 28);
    tool = "i686-w64-mingw32-addr2line";
  } else if (machine == 0x8664 && u16(optional) == 0x20b) {
    imageBase = u32(optional + 24) | uint64_t(u32(optional + 28)) << 32;
    tool = "x86_64-w64-mingw32-addr2line";
  } else {
    return "";
  }
  char address[32];
  // addr2line expects addresses as linked, image base included: base 0x400000 and offset 0x1a2b0
  // give 0x41a2b0.
  std::snprintf(address, sizeof address, "0x%llx",
                static_cast<unsigned long long>(imageBase + offset));
  // The tool runs with its arguments as they are: no shell sees the path.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output goes to the pipe and error messages are discarded.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {tool, "-f", "-C", "-e", path, address};
  std::vector<char*> argp;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn is
  // done.
  for (auto& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, tool, &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char chunk[512];
  ssize_t got;
  // Ends when the child closes its output, which shows here only because the parent's own write
  // end is closed already. Reading before waitpid keeps the child from blocking on a full pipe.
  while (spawned == 0 && (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
    output.append(chunk, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "";
  // Two lines: the function, then file:line ("??" for what is not known).
  std::istringstream lines(output);
  std::string function, where;
  std::getline(lines, function);
  std::getline(lines, where);
  // The suffix that addr2line may add after the line number is cut off, leaving file:line.
  if (const size_t cut = where.find(" (discriminator"); cut != std::string::npos) where.resize(cut);
  if (function.empty() || function == "??") return "";
  return where.empty() || where.starts_with("??") ? function : function + " at " + where;
}

// Runs the command from its arguments to its output. Returns 2 for wrong usage, 1 when a log
// cannot be read, the verdict's code with --guard and 0 otherwise.
int RunHealthCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Settings settings;
  settings.now = now;
  GuardSettings guard;
  std::string sinceText, nowText, debugDir;
  bool json = false, guarding = false, haveMaxFailure = false, haveMinRuns = false;
  std::vector<std::string> logs;
  auto usage = [&](const std::string& why) {
    err << "lumo-pack health: " << why << "\n" << kHealthUsage;
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Reads the value of a counting option and moves the loop's index past it. A missing value
    // fails like a bad one, so these options need no hasValue test of their own.
    auto count = [&](uint64_t min, uint64_t& into) {
      const auto value = hasValue ? ParseCount(args[++i], min) : std::nullopt;
      if (value) into = *value;
      return value.has_value();
    };
    if (a == "--json") {
      json = true;
    } else if (a == "--guard") {
      guarding = true;
    } else if (a == "--since" && hasValue) {
      sinceText = args[++i];
    } else if (a == "--now" && hasValue) {
      nowText = args[++i];
    } else if (a == "--candidate" && hasValue) {
      guard.candidate = args[++i];
    } else if (a == "--debug" && hasValue) {
      debugDir = args[++i];
    } else if (a == "--max-failure" && hasValue) {
      const auto p = ParseFraction(args[++i]);
      if (!p) return usage("--max-failure takes a fraction 0 to 1 or a percentage");
      guard.maxFailure = *p;
      haveMaxFailure = true;
    } else if (a == "--alpha" && hasValue) {
      const auto alpha = ParseFraction(args[++i]);
      if (!alpha || *alpha <= 0 || *alpha >= 1)
        return usage("--alpha takes a fraction above 0 and below 1");
      guard.alpha = *alpha;
    } else if (a == "--min-runs") {
      if (!count(1, guard.minRuns)) return usage("--min-runs takes a count of at least 1");
      haveMinRuns = true;
    } else if (a == "--min-addresses") {
      if (!count(1, guard.minAddresses))
        return usage("--min-addresses takes a count of at least 1");
    } else if (a == "--looks-per-day") {
      uint64_t looks = 0;
      if (!count(1, looks) || looks > 100000) return usage("--looks-per-day takes 1 to 100000");
      guard.looksPerDay = static_cast<uint32_t>(looks);
    } else if (a == "--max-per-address") {
      uint64_t max = 0;
      if (!count(1, max) || max > UINT32_MAX)
        return usage("--max-per-address takes a count of at least 1");
      settings.maxPerAddressDay = static_cast<uint32_t>(max);
    } else if (a.starts_with("--")) {
      // An option such as --since given last, with no value after it, ends up here as well.
      return usage("unknown option " + a);
    } else {
      logs.push_back(a);
    }
  }
  if (logs.empty()) return usage("no access log named");
  if (!nowText.empty()) {
    // A relative --now counts back from the clock, and a relative --since from the resulting now.
    // Both are parsed after the loop, so their order on the command line does not matter: --now
    // 2026-12-18 with --since 24h starts at 2026-12-17 00:00.
    const auto t = ParseTime(nowText, now);
    if (!t) return usage("--now: not a time: " + nowText);
    settings.now = *t;
  }
  if (!sinceText.empty()) {
    const auto t = ParseTime(sinceText, settings.now);
    if (!t) return usage("--since: not a time: " + sinceText);
    settings.since = *t;
  }
  if (guarding && (guard.candidate.empty() || !haveMaxFailure || !haveMinRuns)) {
    return usage("--guard needs --candidate, --max-failure and --min-runs");
  }
  // Made only now, when all the settings are final. The logs share this one table, so an address's
  // daily share spans them.
  HealthTable table(settings);
  try {
    for (const auto& log : logs)
      ReadLogLines(log, [&](std::string_view line) { table.AddLine(line); });
  } catch (const std::exception& e) {
    // One unreadable log ends the command before anything is printed, so partial counts do not
    // pass for a result.
    err << "lumo-pack health: " << e.what() << "\n";
    return 1;
  }
  // Comes before the JSON choice, so --guard prints its sentence even when --json is given.
  if (guarding) {
    const GuardVerdict verdict = Guard(table, guard);
    out << verdict.text << "\n";
    return verdict.exit;
  }
  if (json) {
    PrintJson(table, guard.candidate, debugDir, out);
  } else {
    PrintTable(table, guard.candidate, debugDir, out);
  }
  return 0;
}

}  // namespace lumo::pack::health
