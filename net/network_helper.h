#pragma once
// "host:port" to an IP end point. Names go through a resolver that tests can replace.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/channel.h"

namespace Assets::Transport::Utility {

class NetworkHelper {
 public:
  // Addresses of a host name, in the order the name service gives them (strings of IP literals).
  using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

  // Splits at the last ':'; throws std::invalid_argument without ':' or with a port that is not a
  // decimal number.
  static std::optional<IPEndPoint> ToIPEndPoint(const std::string& address);
  // An IP literal is used as it is; a name takes the resolver's first address; none when that fails.
  static std::optional<IPEndPoint> ToIPEndPoint(const std::string& host, int32_t port);

  // Replaces the resolver (null restores the system's); any thread before use.
  static void SetResolver(Resolver resolver);
};

}  // namespace Assets::Transport::Utility
