/*
 * Moves the object in a straight line over real time, one step per frame, with an optional
 * follower beside it. ExecMove cuts off a running move, records the start state and starts
 * MoveRoutine, which works out each position from the elapsed time. The time and start stamp are
 * shared through fields, so they must be set before the routine starts.
 */
#include "anim/move_excuter.h"

#include <memory>
#include <utility>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {
const engine::Registrar kRegister([] { MoveExcuter::RegisterComponentType(); });
}  // namespace

void MoveExcuter::RegisterComponentType() {
  engine::Register<MoveExcuter>("MoveExcuter")
      .Field("MoveTime", &MoveExcuter::_moveTime)
      .Field("_moveSpeedScale", &MoveExcuter::_moveSpeedScale)
      .Field("_moveStartTime", &MoveExcuter::_moveStartTime)
      .Field("_followerTransform", &MoveExcuter::_followerTransform)
      .Field("_followerPosDiff", &MoveExcuter::_followerPosDiff)
      .Field("_isMoving", &MoveExcuter::_isMoving);
}

int64_t MoveExcuter::NowMs() {
  return static_cast<int64_t>(engine::Runtime::Get().realtimeSinceStartup() * 1000);
}

void MoveExcuter::CallMoveEnd() {
  if (!onMoveEnd) return;
  // A copy: the callback may replace itself.
  std::function<void()> cb = onMoveEnd;
  cb();
}

void MoveExcuter::ExecMove(engine::Vector3 startPos, engine::Vector3 endPos, int32_t moveTime,
                           engine::Transform* follwer) {
  if (_moveRoutine) {
    // The member is emptied and _isMoving lowered before the callback, so the listener finds the
    // old move already over.
    engine::Routine old = std::exchange(_moveRoutine, engine::Routine());
    StopRoutine(old);
    if (_isMoving) {
      _isMoving = false;
      CallMoveEnd();
    }
  }
  _followerTransform = engine::Ref<engine::Transform>(follwer);
  // The offset is measured from where the object stands now, not from startPos.
  if (follwer) _followerPosDiff = follwer->localPosition() - transform()->localPosition();
  _isMoving = true;
  _moveTime = moveTime;
  _moveStartTime = NowMs();
  engine::Routine r = MoveRoutine(startPos, endPos);
  // Stored before the start because the first step runs inside StartRoutine: a move that ends
  // there clears _moveRoutine, and assigning afterwards would put the finished routine back.
  _moveRoutine = r;
  StartRoutine(std::move(r));
}

engine::Routine MoveExcuter::MoveRoutine(engine::Vector3 startPos, engine::Vector3 endPos) {
  const double k = _moveSpeedScale;
  for (;;) {
    const double elapsed =
        engine::Runtime::Get().realtimeSinceStartup() * 1000 - static_cast<double>(_moveStartTime);
    // A scale of 0 or less would never arrive: such a move ends at once, as a zero time does.
    if (k > 0 && k * elapsed < _moveTime) {
      // With a scale of 2 and a time of 1000, 250 ms give f = 0.5 and the whole move lasts 500 ms.
      // Z keeps its start value until the final Place.
      const float f = static_cast<float>(elapsed * k / _moveTime);
      const engine::Vector3 p = startPos + (endPos - startPos) * f;
      Place({p.x, p.y, startPos.z});
      co_await engine::NextFrame{};
      continue;
    }
    Place(endPos);
    // Cleared before the callback, so a listener that calls ExecMove starts a fresh move instead
    // of stopping this one.
    _moveRoutine = engine::Routine();
    _isMoving = false;
    CallMoveEnd();
    co_return;
  }
}

void MoveExcuter::Place(engine::Vector3 p) {
  transform()->set_localPosition(p);
  if (engine::Transform* f = _followerTransform.get())
    f->set_localPosition({p.x + _followerPosDiff.x, p.y + _followerPosDiff.y, 0});
}
