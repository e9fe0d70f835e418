// The two URL encoders of the launcher's addresses.
//
// They differ on purpose and each address uses the one it always used:
// EncodeQueryValue keeps only ASCII letters, digits and "-._" and writes a
// space as %20; URLEncode (form style) keeps a few more characters, writes a
// space as "+", and works on the text one UTF-16 unit at a time.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// Percent-encodes every byte of the UTF-8 text except A-Z a-z 0-9 - . _, with
// upper-case hexadecimal digits. A percent sign is always encoded, never read
// as the start of an escape. "가 %" gives "%EA%B0%80%20%25".
std::string EncodeQueryValue(std::string_view utf8);

// Form-style encoding, one UTF-16 unit at a time:
//  - A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ are copied;
//  - a space becomes "+";
//  - any other unit below 128 becomes %XX;
//  - a unit of 128 or above becomes the %XX of each byte of its UTF-8 form.
// A surrogate pair becomes the four-byte UTF-8 form of its character; a lone
// surrogate, which has no UTF-8 form, becomes that of U+FFFD (%EF%BF%BD).
// "가 나" gives "%EA%B0%80+%EB%82%98".
std::string URLEncode(std::u16string_view text);
std::string URLEncode(std::string_view utf8);

}  // namespace lumo
