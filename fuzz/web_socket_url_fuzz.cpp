// Addresses that scripts hand to the WebSocket transport, and texts they post in an encoding:
// only std::invalid_argument may leave the URL parser, and a parsed URL is usable (a host, a port
// above 0, a target that starts with "/", the scheme's form round-trips); every known encoding
// encodes any text.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/platform/web_socket.h"
#include "fuzz/fuzz_support.h"
#include "net/http.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "web_socket_url: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto url = engine::WebSocket::ParseUrl(text);
    Check(!url.host.empty(), "empty host");
    Check(url.port > 0, "port 0");
    Check(!url.target.empty() && url.target[0] == '/', "target without /");
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    const auto again = engine::WebSocket::ParseUrl(std::string(url.secure ? "wss" : "ws") + "://" + host +
                                                   ":" + std::to_string(url.port) + url.target);
    Check(again.host == url.host && again.port == url.port && again.target == url.target,
          "a parsed URL does not parse back to itself");
  } catch (const std::invalid_argument&) {
  }
  for (const char* name : {"utf-8", "utf-16", "utf-16be", "utf-32", "utf-32be", "us-ascii", "iso-8859-1"}) {
    const auto bytes = Http::Encode(text, name);
    Check(bytes.size() <= 4 * text.size(), "encoding grew past four bytes a character");
  }
  return 0;
}
