// Script bindings of the scripts' hand-over.
#include "core/async_task_util.h"
#include "engine/base/runtime.h"
#include "luabind/registry.h"

namespace {

using A = AsyncTaskUtil;

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<A, engine::Component>("AsyncTaskUtil")
      .Constant("MaxThreads", A::MaxThreads)
      .StaticProperty("numThreads", [] { return A::numThreads.load(); })
      .StaticProperty("Instance", &A::Instance)
      .StaticMethod("Initialize", &A::Initialize)
      .StaticMethod("QueueOnMainThread",
                    [](std::function<void()> action) { A::QueueOnMainThread(std::move(action)); })
      .StaticMethod("QueueOnMainThread",
                    [](std::function<void()> action, float time, const std::string& key) {
                      A::QueueOnMainThread(std::move(action), time, key);
                    })
      // A script function cannot run on a pool thread: the Lua state belongs to the main thread.
      // It runs there instead, at the end of the frame; its error is reported as a script error
      // and then swallowed, as RunAsync swallows what its actions throw.
      .StaticMethod("RunAsync", [](std::function<void()> action) {
        if (!action) return;
        engine::Runtime::Get().AtEndOfFrame([action = std::move(action)] {
          try {
            action();
          } catch (...) {
          }
        });
      });
});

}  // namespace
