// Page text to UTF-8 by its declared charset: the charset= of the Content-Type header, else of a
// <meta> tag near the start of the page. ISO-8859-1 and US-ASCII are read as Windows-1252 (as
// browsers do). A page that declares nothing stays as it is when it is valid UTF-8 and is read as
// Windows-1252 otherwise. Bytes a charset cannot read become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform::net {

std::string PageToUtf8(std::string_view body, std::string_view contentType);
// The charset named by a Content-Type value or a page's <meta> tag, lower case; empty when none.
std::string DeclaredCharset(std::string_view body, std::string_view contentType);
bool IsValidUtf8(std::string_view text);

}  // namespace platform::net
