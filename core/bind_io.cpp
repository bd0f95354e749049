// Script bindings of the file helpers.
#include "core/game_io.h"
#include "luabind/registry.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GameIO")
      .StaticProperty("CachePath", &GameIO::CachePath)
      .StaticMethod("FileExist", &GameIO::FileExist)
      .StaticMethod("WriteFile", [](const std::string& p, const std::string& c) { GameIO::WriteFile(p, c); })
      .StaticMethod("AppendFile",
                    [](const std::string& p, const std::string& c) { GameIO::AppendFile(p, c); })
      .StaticMethod("ReadFile", &GameIO::ReadFile)
      .StaticMethod("CopyDirectoryFiles", &GameIO::CopyDirectoryFiles);
});

}  // namespace
