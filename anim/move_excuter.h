#pragma once
// Straight-line moves over milliseconds of real time, dragging an optional follower along.
#include <cstdint>
#include <functional>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/object.h"
#include "engine/base/routine.h"

namespace engine {
class Transform;
}

class MoveExcuter : public engine::Component {
 public:
  // Starts a move; a move in progress reports its end first. The first step runs at once, so a
  // move time of 0 or less (or a speed scale of 0 or less) ends before this returns.
  void ExecMove(engine::Vector3 startPos, engine::Vector3 endPos, int32_t moveTime,
                engine::Transform* follwer);

  int32_t MoveTime() const { return _moveTime; }
  void set_MoveTime(int32_t v) { _moveTime = v; }
  // Read once when a move starts.
  float MoveSpeedScale() const { return _moveSpeedScale; }
  void set_MoveSpeedScale(float v) { _moveSpeedScale = v; }
  bool IsMoving() const { return _isMoving; }

  // Called when a move ends or is cut short.
  std::function<void()> onMoveEnd;

  static void RegisterComponentType();

 private:
  engine::Routine MoveRoutine(engine::Vector3 startPos, engine::Vector3 endPos);
  void Place(engine::Vector3 p);
  void CallMoveEnd();
  static int64_t NowMs();

  int32_t _moveTime = 0;
  float _moveSpeedScale = 1;
  engine::Routine _moveRoutine;
  // Real time since start-up in whole milliseconds; 64 bits, so that long uptimes do not wrap.
  int64_t _moveStartTime = 0;
  engine::Ref<engine::Transform> _followerTransform;
  engine::Vector3 _followerPosDiff{};
  bool _isMoving = false;
};
