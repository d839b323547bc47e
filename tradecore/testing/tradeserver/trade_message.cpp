// HTTP/1.1 heads, replies and ZIP archives of the test trading server (see trade_message.h).
#include "tradecore/testing/tradeserver/trade_message.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <strings.h>

namespace testing_support {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

const char* UsualReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xffff));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // raw
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string TTradeRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return "";
}

bool TTradeRequest::HasCookie(const std::string& name) const {
  for (const std::string& item : Split(Header("Cookie"), ';')) {
    std::string t = Trim(item);
    if (t.substr(0, t.find('=')) == name) return true;
  }
  return false;
}

std::string TTradeRequest::Cookie(const std::string& name) const {
  for (const std::string& item : Split(Header("Cookie"), ';')) {
    std::string t = Trim(item);
    std::size_t eq = t.find('=');
    if (eq != std::string::npos && t.substr(0, eq) == name) return t.substr(eq + 1);
  }
  return "";
}

std::vector<std::string> TTradeRequest::ParamNames() const {
  std::vector<std::string> names;
  if (query.empty()) return names;
  for (const std::string& item : Split(query, '&')) names.push_back(item.substr(0, item.find('=')));
  return names;
}

std::string TTradeRequest::Param(const std::string& name) const {
  if (query.empty()) return "";
  for (const std::string& item : Split(query, '&')) {
    std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) return eq == std::string::npos ? "" : PercentDecode(item.substr(eq + 1));
  }
  return "";
}

bool TTradeRequest::BasicAuth(std::string* user, std::string* password) const {
  std::string h = Header("Authorization");
  if (strncasecmp(h.c_str(), "Basic ", 6) != 0) return false;
  std::string coded = Trim(h.substr(6));
  std::string plain(coded.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(plain.data()),
                          reinterpret_cast<const unsigned char*>(coded.data()),
                          static_cast<int>(coded.size()));
  if (n < 0) return false;
  plain.resize(static_cast<std::size_t>(n));
  std::size_t pad = coded.size() - coded.find_last_not_of('=') - 1;  // base64 padding
  plain.resize(plain.size() - std::min(pad, plain.size()));
  std::size_t colon = plain.find(':');
  if (colon == std::string::npos) return false;
  *user = plain.substr(0, colon);
  *password = plain.substr(colon + 1);
  return true;
}

TTradeReply TTradeReply::Xml(std::string body) {
  TTradeReply r;
  r.headers.emplace_back("Content-Type", "text/xml");
  r.body = std::move(body);
  return r;
}

TTradeReply TTradeReply::Status(int status, std::string retryAfter) {
  TTradeReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/html");
  if (!retryAfter.empty()) r.headers.emplace_back("Retry-After", retryAfter);
  r.body = "<html><body>" + std::to_string(status) + " " + UsualReason(status) + "</body></html>";
  return r;
}

TTradeReply TTradeReply::Redirect(int status, std::string location) {
  TTradeReply r = Status(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

TTradeReply TTradeReply::Unauthorized() {
  TTradeReply r = Status(401);
  r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"trading\"");
  return r;
}

bool ParseRequestHead(const std::string& head, TTradeRequest* out) {
  std::vector<std::string> lines = Split(head, '\n');
  std::vector<std::string> first = Split(Trim(lines[0]), ' ');
  if (first.size() != 3 || first[0].empty() || first[1].empty() ||
      first[2].rfind("HTTP/1.", 0) != 0)
    return false;
  out->method = first[0];
  out->target = first[1];
  std::size_t q = out->target.find('?');
  out->path = out->target.substr(0, q);
  out->query = q == std::string::npos ? "" : out->target.substr(q + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    out->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return true;
}

std::string SerializeReply(const TTradeReply& reply, bool keepAlive) {
  std::string body = reply.zip ? MakeZip("abs.xx", reply.body) : reply.body;
  std::ostringstream out;
  out << "HTTP/1.1 " << reply.status << " "
      << (reply.reason.empty() ? UsualReason(reply.status) : reply.reason.c_str()) << "\r\n";
  for (const auto& [name, value] : reply.headers) out << name << ": " << value << "\r\n";
  out << "Content-Length: " << body.size() << "\r\n"
      << "Connection: " << (keepAlive ? "keep-alive" : "close") << "\r\n\r\n"
      << body;
  return out.str();
}

std::string MakeZip(const std::string& member, const std::string& content) {
  std::string packed = Deflate(content);
  auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  auto common = [&](std::string& out) {  // version needed ... name length
    Put16(out, 20);
    Put16(out, 0);      // flags
    Put16(out, 8);      // deflated
    Put16(out, 0);      // time 00:00
    Put16(out, 0x21);   // date 1980-01-01
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(packed.size()));
    Put32(out, static_cast<std::uint32_t>(content.size()));
    Put16(out, static_cast<std::uint16_t>(member.size()));
    Put16(out, 0);      // extra length
  };
  std::string zip;
  Put32(zip, 0x04034b50);
  common(zip);
  zip += member + packed;
  std::string central;
  Put32(central, 0x02014b50);
  Put16(central, 20);  // made by
  common(central);
  Put16(central, 0);   // comment length
  Put16(central, 0);   // disk
  Put16(central, 0);   // internal attributes
  Put32(central, 0);   // external attributes
  Put32(central, 0);   // offset of the local header
  central += member;
  std::uint32_t centralAt = static_cast<std::uint32_t>(zip.size());
  zip += central;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<std::uint32_t>(central.size()));
  Put32(zip, centralAt);
  Put16(zip, 0);
  return zip;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace testing_support
