// The masking rule of every log line of the launcher: whatever a line quotes
// from outside (a reply, an address, an error) goes through MaskSecrets, so no
// credential or API key is ever written whole.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// The mask that stands for the API key in the log.
inline constexpr char kApiKeyMask[] = "********";

// The credential as the log shows it: its first ten characters.
std::string CredentialForLog(std::string_view credential);

// Text from outside (a reply's body or status text, an address, an error's
// message) as every log line that quotes it must show it:
// - the value of every "credential" member or parameter (the name in any
//   case, followed by ":" or "=", the value quoted or bare) that is longer
//   than ten characters becomes its first ten characters and " ...". The
//   text is searched as text, so a reply that is not valid JSON, an HTML page
//   or a JSON text inside a string is masked too;
// - the value of every "apikey" member or parameter becomes kApiKeyMask, and
//   so does the API key itself wherever it occurs (in any case);
// - `credential`, the sign-in's own when it is known, is cut the same way
//   wherever else it occurs.
// Values of ten characters or fewer ("credential=none") stay as they are.
std::string MaskSecrets(std::string_view text, std::string_view credential = {});

}  // namespace lumo
