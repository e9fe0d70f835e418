/*
 * Keeps a list of process records that is filled either from the running system by Open or from
 * bytes by LoadFromStream. ExistProcess and CountProcess refresh the list first, while
 * FirstProcessID and both KillProcess overloads work on the list as it stands, so one of the
 * refreshing calls has to come before them. Names are matched by folding each UTF-16 unit to upper
 * case, and the same matching picks the description stored in a record.
 */
#include "Common/ProcessManager.h"

#include <algorithm>
#include <cstring>

#include "Common/ProcessUtils.h"

namespace lumo {

namespace {

// Upper case of one UTF-16 unit, for the alphabets a file name commonly uses.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  // Latin-1 small letters lie 0x20 above their capitals; 0xF7 is the division sign and has no
  // case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1.
  if (c == 0xFF) return 0x178;
  // Here capitals are even and the small letter follows, so clearing the low bit folds 0x101 to
  // 0x100.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return static_cast<char16_t>(c & ~1u);
  // Here capitals are odd instead: 0x13A folds to 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  // Final sigma shares its capital with ordinary sigma. It must be tested before the range below,
  // which would turn it into 0x3A2.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // These Cyrillic letters lie 0x50 above their capitals: 0x451 folds to 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// Used for FileNameList only; letters beyond a to z stay as they are there, although name
// comparisons fold them.
char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

// One row of the table: up to 15 names sharing a text, with unused slots left as empty views.
struct Description {
  std::u16string_view names[15];
  std::u16string_view text;
};

// Well-known executables; the first row that names an executable wins.
const Description kDescriptions[] = {
    {{u"lsass.exe", u"system", u"wuauclt.exe", u"mnmsrvc.exe", u"spoolsv.exe", u"svchost.exe",
      u"SERVICES.EXE", u"winlogon.exe", u"wscntfy.exe", u"smss.exe", u"csrss.exe", u"ctfmon.exe",
      u"rundll32.exe", u"alg.exe", u"system idel process"},
     u"표준프로세스"},
    {{u"iexplore.exe"}, u"인터넷익스플로어"},
    {{u"explorer.exe"}, u"윈도우탐색기"},
    {{u"msnmsgr.exe"}, u"MSN메신저"},
    {{u"pcagent.exe", u"dbgagt.exe"}, u"로그온네트웍스 에이전트"},
    {{u"nvsvc32.exe"}, u"NVIDIA 그래픽 에이전트"},
    {{u"daemon.exe"}, u"가상CD프로그램"},
};

std::u16string UpToTerminator(const std::array<char16_t, kProcessNameUnits>& field) {
  // The search stops at the end of the array, so a field without a terminator is still read within
  // bounds.
  const char16_t* p = field.data();
  return std::u16string(p, std::find(p, p + field.size(), u'\0'));
}

void StoreTerminated(std::array<char16_t, kProcessNameUnits>& field, std::u16string_view text) {
  // Clearing first removes the tail of a longer earlier text, which would otherwise be saved with
  // the record. The text must therefore not point into the field itself.
  field.fill(u'\0');
  // The last unit is kept for the terminator: a text of 300 units is cut to 259.
  size_t n = std::min(text.size(), field.size() - 1);
  std::copy_n(text.begin(), n, field.begin());
}

void PutU32(char* out, uint32_t v) {
  // Low byte first whatever the machine's own order: 1044 (0x414) is written as 14 04 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* in) {
  uint32_t v = 0;
  // Without the unsigned cast, a byte of 0x80 or more could be negative and set the higher bits
  // too.
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

// Writes the whole field, padding included, so `out` needs room for 520 bytes.
void PutUnits(char* out, const std::array<char16_t, kProcessNameUnits>& field) {
  for (size_t i = 0; i < field.size(); ++i) {
    out[2 * i] = static_cast<char>(field[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(field[i] >> 8);
  }
}

// Stops at the terminator or after 260 units; `in` must hold 520 bytes.
std::u16string GetUnits(const char* in) {
  std::u16string s;
  for (size_t i = 0; i < kProcessNameUnits; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<unsigned char>(in[2 * i]) |
                                       (static_cast<unsigned char>(in[2 * i + 1]) << 8));
    if (c == u'\0') break;
    s.push_back(c);
  }
  return s;
}

}  // namespace

bool SameProcessName(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so names of different length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  return true;
}

std::u16string_view DescribeProcess(std::u16string_view exeFile) {
  // Empty slots are skipped because an empty name would otherwise match the unused slots of the
  // second row.
  for (const Description& row : kDescriptions)
    for (std::u16string_view name : row.names)
      if (!name.empty() && SameProcessName(name, exeFile)) return row.text;
  return {};
}

std::u16string TProcessRecordClass::szExeFile() const { return UpToTerminator(fszExeFile); }

std::u16string TProcessRecordClass::Comment() const { return UpToTerminator(comment); }

void TProcessRecordClass::SetszExeFile(std::u16string_view name) {
  StoreTerminated(fszExeFile, name);
  // Looks up the name as stored, after any cut, so the description agrees with what szExeFile
  // returns.
  std::u16string_view description = DescribeProcess(szExeFile());
  if (!description.empty()) StoreTerminated(comment, description);
}

void TProcessManager::Open() {
  // Both lists are cleared before the system is asked, so a failed snapshot leaves no old
  // processes behind.
  fProcessList.clear();
  fFileNameList.clear();
  std::optional<std::vector<sys::ProcessEntry>> snapshot = processes_.Snapshot();
  if (!snapshot) return;
  for (const sys::ProcessEntry& entry : *snapshot) {
    auto record = std::make_unique<TProcessRecordClass>();
    record->SetszExeFile(entry.exeFile);
    record->th32ProcessID = entry.id;
    record->SetExeFileName(GetProcessExePath(processes_, entry.id));
    std::u16string upper = record->szExeFile();
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    fProcessList.push_back(std::move(record));
    // Added in step with the record, so after Open an index means the same process in both lists.
    fFileNameList.push_back(std::move(upper));
  }
}

bool TProcessManager::ExistProcess(std::u16string_view ProcessName) {
  return CountProcess(ProcessName) > 0;
}

int TProcessManager::CountProcess(std::u16string_view ProcessName) {
  // The refresh replaces every record, so indexes and references obtained earlier no longer hold.
  Open();
  int count = 0;
  for (const auto& record : fProcessList)
    if (SameProcessName(record->szExeFile(), ProcessName)) ++count;
  return count;
}

std::optional<uint32_t> TProcessManager::FirstProcessID(std::u16string_view ProcessName) const {
  for (const auto& record : fProcessList)
    if (SameProcessName(record->szExeFile(), ProcessName)) return record->th32ProcessID;
  return std::nullopt;
}

bool TProcessManager::KillProcess(std::u16string_view aProcessName) {
  const std::optional<uint32_t> id = FirstProcessID(aProcessName);
  // Without a match the right side is not evaluated and nothing is ended.
  return id && KillProcessByID(*id);
}

bool TProcessManager::KillProcess(int index) {
  // Checked here so that a bad index returns false instead of the exception GetProcess throws.
  if (index < 0 || index >= Count()) return false;
  return KillProcessByID(GetProcess(index).th32ProcessID);
}

bool TProcessManager::KillProcessByID(uint32_t aProcessID) {
  // The list is not touched: the record of an ended process stays until the next refresh or load.
  return processes_.Terminate(aProcessID, 1);
}

TProcessRecordClass& TProcessManager::GetProcess(int index) {
  if (index < 0 || index >= Count()) throw ProcessIndexError("TProcessManger Index out of Range");
  // The list owns the record; the reference is valid until Open or LoadFromStream clears it.
  return *fProcessList[static_cast<size_t>(index)];
}

void TProcessManager::SaveToStream(TMemoryStream& MemoryStream) const {
  std::string& out = MemoryStream.bytes;
  // Drops the old content and makes room for the count.
  out.assign(4, '\0');
  PutU32(out.data(), static_cast<uint32_t>(static_cast<int32_t>(fProcessList.size())));
  for (const auto& record : fProcessList) {
    // The id is at offset 0, the name at 4 and the description at 524, which adds up to 1044
    // bytes.
    char block[kRecordSize] = {};
    std::array<char16_t, kProcessNameUnits> name{};
    StoreTerminated(name, record->szExeFile());
    PutU32(block, record->th32ProcessID);
    PutUnits(block + 4, name);
    PutUnits(block + 4 + 2 * kProcessNameUnits, record->comment);
    out.append(block, sizeof block);
  }
  MemoryStream.position = out.size();
}

void TProcessManager::LoadFromStream(TMemoryStream& MemoryStream) {
  fProcessList.clear();
  const std::string& in = MemoryStream.bytes;
  MemoryStream.position = 0;
  char countBytes[4] = {};
  // With fewer than four bytes the missing high bytes count as zero; an empty stream gives count
  // 0.
  size_t got = std::min<size_t>(4, in.size());
  std::memcpy(countBytes, in.data(), got);
  MemoryStream.position = got;
  // Read as signed, so FF FF FF FF is -1 and means an empty list.
  int32_t count = static_cast<int32_t>(GetU32(countBytes));
  if (count <= 0) return;
  // The count only says whether there are records: they are read to the end
  // of the stream (at least one, as a record block is read before the test).
  do {
    char block[kRecordSize] = {};
    // A short last block is filled up with zeros. In a stream of 1148 bytes the first record takes
    // 1044 after the count, and the second is made from the remaining 100.
    size_t n = std::min(kRecordSize, in.size() - MemoryStream.position);
    std::memcpy(block, in.data() + MemoryStream.position, n);
    MemoryStream.position += n;
    auto record = std::make_unique<TProcessRecordClass>();
    record->SetszExeFile(GetUnits(block + 4));
    record->th32ProcessID = GetU32(block);
    fProcessList.push_back(std::move(record));
  } while (MemoryStream.position < in.size());
}

}  // namespace lumo
