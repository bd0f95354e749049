-- A script plays a video from a bundle and hears its end through the complete listener.
function start()
  local o = SceneObject.New("screen")
  media = o:AddComponent(MediaPlayer)
  completed = 0
  prepared = 0
  media:SetPreparedListener(function() prepared = prepared + 1 end)
  media:SetCompleteListener(function() completed = completed + 1 end)
  assert(MediaPlayer.VideoSourceType.ContentBundle == 0 and MediaPlayer.VideoSourceType.Url == 2)
  media:PlayVideo("Video/short.mp4", false, MediaPlayer.VideoSourceType.ContentBundle)
  assert(media.player ~= nil and media.videoImage ~= nil and media.audioPlayer ~= nil)
  assert(media.videoName == "Video/short.mp4")
end

function check()
  assert(prepared == 1, "prepared once: " .. prepared)
  assert(completed == 1, "completed once: " .. completed)
  assert(media:GetFrameCount() == 4, "frames: " .. tostring(media:GetFrameCount()))
  assert(math.abs(media:GetDuration() - 4 / 30) < 1e-9)
  assert(media.player.isPlaying == false)
  assert(media.player.clip.frameCount == 4 and media.player.clip.width == 16)
  media:Stop()
  return "ok"
end
