/*
 * Asks a server for a file's length without downloading the file, and turns a failed exchange or a
 * missing length into one package::Failure. FormatOf picks the wording by the step that failed,
 * and Fail throws without returning, so GetRemoteFileSize has a length by its last line.
 */
#include "updater/RemoteFileSize.h"

#include "Common/Format.h"
#include "updater/package/Failure.h"

namespace lumo {

namespace {

[[noreturn]] void Fail(const char* format, uint32_t code, const std::string& text) {
  // If the arguments cannot be formatted, the bare format string becomes the message, so the
  // failure is still thrown.
  auto message = Format(format, static_cast<int32_t>(code), text);
  throw package::Failure(package::FailureKind::kNetwork, package::FailureStep::kSizeProbe,
                         message ? *message : std::string(format));
}

// The message of a failed exchange, by the step that failed.
const char* FormatOf(net::HttpStep step) {
  switch (step) {
    case net::HttpStep::kOpen:
      return "InternetOpen Error %d Description %s";
    case net::HttpStep::kConnect:
      return "InternetConnect Error %d Description %s";
    default:
      return "HttpOpenRequest Error %d Description %s";
  }
}

}  // namespace

int32_t GetRemoteFileSize(net::HttpClient& http, const std::string& address) {
  net::HttpRequest request =
      net::HttpRequest::Of("HEAD", address.substr(0, address.find_first_of("?#")));
  request.userAgent = kProbeUserAgent;
  request.port = kProbePort;
  request.statusRule = net::StatusRule::kAnyStatus;
  net::HttpResponse answer;
  try {
    answer = http.Send(request);
  } catch (const net::HttpError& e) {
    Fail(FormatOf(e.Step()), e.Code(), e.Reason());
  }
  std::optional<uint64_t> length = net::ContentLength(answer);
  if (!length)
    Fail("HttpQueryInfo Error %d Description %s", net::kErrHeaderNotFound,
         http.ErrorText(net::kErrHeaderNotFound));
  // A length of 3,000,000,000 comes out as -1,294,967,296, and 4,294,967,297 as 1.
  return static_cast<int32_t>(static_cast<uint32_t>(*length));
}

}  // namespace lumo
