/*
 * Turns "host:port" text, or a host with a port, into an IP end point. A literal is tried first;
 * otherwise the installed resolver or the system's name service is asked, and its first address is
 * parsed as a literal in turn. Malformed text or a bad port throws, while a name that does not
 * resolve gives an empty result.
 */
#include "net/network_helper.h"

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <mutex>
#include <stdexcept>

namespace Assets::Transport::Utility {

namespace {

std::mutex g_resolverMutex;
NetworkHelper::Resolver g_resolver;

std::vector<std::string> SystemResolve(const std::string& host) {
  addrinfo hints{};
  // Without a socket type getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    // Numeric form avoids a reverse name lookup and gives text that FromLiteral can parse.
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      out.emplace_back(text);
  }
  freeaddrinfo(res);
  return out;
}

std::optional<IPEndPoint> FromLiteral(const std::string& text, int32_t port) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(text, ec);
  if (ec) return std::nullopt;
  // The narrowing relies on ToIPEndPoint having checked the port's range.
  return IPEndPoint{address.to_string(), static_cast<uint16_t>(port), address.is_v6()};
}

}  // namespace

std::optional<IPEndPoint> NetworkHelper::ToIPEndPoint(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("address has no port: " + address);
  std::string host = address.substr(0, colon);
  const std::string portText = address.substr(colon + 1);
  int32_t port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text must be consumed: "80x" stops at the x and is refused.
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size())
    throw std::invalid_argument("port is not a number: " + portText);
  // "[::1]:80" splits into "[::1]" and "80"; the literal parser gets "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return ToIPEndPoint(host, port);
}

std::optional<IPEndPoint> NetworkHelper::ToIPEndPoint(const std::string& host, int32_t port) {
  if (port < 0 || port > 65535) throw std::invalid_argument("port out of range: " + std::to_string(port));
  if (auto literal = FromLiteral(host, port)) return literal;
  // Copied under the lock and called outside it, so a slow lookup does not block SetResolver or
  // other lookups.
  Resolver resolver;
  {
    std::lock_guard lock(g_resolverMutex);
    resolver = g_resolver;
  }
  std::vector<std::string> addresses = resolver ? resolver(host) : SystemResolve(host);
  if (addresses.empty()) return std::nullopt;
  return FromLiteral(addresses.front(), port);
}

void NetworkHelper::SetResolver(Resolver resolver) {
  std::lock_guard lock(g_resolverMutex);
  g_resolver = std::move(resolver);
}

}  // namespace Assets::Transport::Utility
