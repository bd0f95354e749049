/*
 * Builds flagged log lines and decides from shared switches whether and at what level they reach
 * the console. The static calls do the filtering; the instance calls put the object's id in front
 * of the message and pass through them. Composite formatting replaces numbered items by the given
 * texts and gives up on the whole string at the first malformed item.
 */
#include "core/vq_debug.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"

namespace {

// "[flag] message", kept on the stack when short: no allocation per line.
class Line {
 public:
  // The 3 counts both brackets and the space: "VQDebug" with "ready" takes 7 + 5 + 3 = 15 bytes.
  // Up to 512 bytes stay in local_.
  Line(std::string_view flag, std::string_view message) : size_(flag.size() + message.size() + 3) {
    if (size_ > sizeof local_) {
      heap_.reset(new char[size_]);
      data_ = heap_.get();
    }
    char* p = data_;
    *p++ = '[';
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!flag.empty()) std::memcpy(p, flag.data(), flag.size());
    p += flag.size();
    *p++ = ']';
    *p++ = ' ';
    if (!message.empty()) std::memcpy(p, message.data(), message.size());
  }
  // data_ may point into this object's own buffer, so a member-wise copy would point into the
  // other object.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  operator std::string_view() const { return {data_, size_}; }

 private:
  char local_[512];
  std::unique_ptr<char[]> heap_;
  char* data_ = local_;
  size_t size_;
};

// One format item "{index[,alignment][:format]}" starting after '{' at i; the text of the item
// appended to out, i moved past '}'. nullopt when malformed.
std::optional<bool> FormatItem(std::string_view f, size_t& i, const std::vector<std::string>& args,
                               std::string& out) {
  // Reads decimal digits at i; false past the width bound (no overflow on long digit runs).
  auto number = [&](size_t& value) {
    const size_t start = i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
      value = value * 10 + static_cast<size_t>(f[i] - '0');
      if (value >= VQDebug::kMaxFormatWidth) return false;
    }
    return i != start;
  };
  size_t index = 0;
  if (!number(index) || index >= args.size()) return std::nullopt;
  while (i < f.size() && f[i] == ' ') ++i;
  size_t width = 0;
  bool left = false;
  if (i < f.size() && f[i] == ',') {
    ++i;
    while (i < f.size() && f[i] == ' ') ++i;
    if (i < f.size() && f[i] == '-') left = true, ++i;
    if (!number(width)) return std::nullopt;
    while (i < f.size() && f[i] == ' ') ++i;
  }
  if (i < f.size() && f[i] == ':')
    while (i < f.size() && f[i] != '}') ++i;
  if (i >= f.size() || f[i] != '}') return std::nullopt;
  ++i;
  const std::string& a = args[index];
  // For {0,-8} and "abc" the pad is 5, added after the text; without the minus sign it goes in
  // front. Texts longer than the width are not cut.
  const size_t pad = width > a.size() ? width - a.size() : 0;
  // Checked before appending, so a pad that would pass the limit is not written.
  if (out.size() + pad + a.size() > VQDebug::kMaxFormatResult) return std::nullopt;
  if (!left) out.append(pad, ' ');
  out += a;
  if (left) out.append(pad, ' ');
  return true;
}

}  // namespace

void VQDebug::Log(std::string_view message, std::string_view flag) {
  if (openLog) engine::Console::Log(Line(flag, message));
}

void VQDebug::LogWarning(std::string_view message, std::string_view flag) {
  if (openLog) engine::Console::Warning(Line(flag, message));
}

// With both log switches off nothing is written, even when showError is set.
void VQDebug::LogError(std::string_view message, bool showError, std::string_view flag) {
  if (openLog) {
    if (openError || showError)
      engine::Console::Error(Line(flag, message));
    else
      engine::Console::Warning(Line(flag, message));
  } else if (openEditorLog) {
    engine::Console::Warning(Line(flag, message));
  }
}

std::string VQDebug::Format(std::string_view f, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(f.size() + 16);
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == '{') {
      if (i + 1 < f.size() && f[i + 1] == '{') {
        out += '{';
        i += 2;
        continue;
      }
      ++i;
      if (!FormatItem(f, i, args, out)) return std::string(f);
    } else if (c == '}') {
      if (i + 1 < f.size() && f[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return std::string(f);
    } else {
      // The character at i is no brace here, so end lies beyond i and the loop moves on; npos is
      // cut down to the size.
      const size_t end = std::min(f.find_first_of("{}", i), f.size());
      out.append(f, i, end - i);
      i = end;
    }
  }
  return out;
}

void VQDebug::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  if (openLog) engine::Console::Log(Format(format, args));
}

int32_t VQDebug::sceneObjectInstanceId() {
  // 0 stands for not read yet, so without a scene object the read is tried again on the next call.
  if (_sceneObjectInstanceId == 0 && sceneObject()) _sceneObjectInstanceId = sceneObject()->GetInstanceID();
  return _sceneObjectInstanceId;
}

void VQDebug::Info(std::string_view message) {
  // Log adds the outer flag, giving "[VQDebug] [42] ready" for id 42. The inner Line lives until
  // the call returns, which the view taken from it needs.
  Log(Line(std::to_string(sceneObjectInstanceId()), message), "VQDebug");
}

void VQDebug::Warning(std::string_view message) {
  LogWarning(Line(std::to_string(sceneObjectInstanceId()), message), "VQDebug");
}

void VQDebug::Error(std::string_view message) {
  LogError(Line(std::to_string(sceneObjectInstanceId()), message), false, "VQDebug");
}
