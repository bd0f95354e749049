-- The audio service as scripts use it: a queue whose clip names come from a Lua function,
-- volumes, and sounds by name from the static and the instance form.
asked = {}

function start()
  AudioManager.MusicQueueFunc = function(name, index)
    asked[#asked + 1] = name .. ":" .. index
    if index % 2 == 1 then return "song1" end
    return "song2"
  end
  local am = AudioManager.INSTANCE
  am.musicQueueInterval = 0.1
  assert(am.musicQueueInterval > 0.09 and am.musicQueueInterval < 0.11)
  am:PlayMusicQueue("bgm")
  local q = am.musicQueue
  assert(q.name == "bgm" and q.index == 1 and q.state == 1, "queue after start")
  assert(am.musicPlayer.clip.length == 0.5)
  assert(am.musicPlayer.isPlaying)
end

function check()
  local am = AudioManager.INSTANCE
  assert(#asked >= 2, "the queue advanced: " .. #asked)
  assert(asked[1] == "bgm:1" and asked[2] == "bgm:2")
  assert(am.musicQueue.index == #asked)

  am.musicVolume = 1.5
  assert(am.musicVolume == 1)
  am.musicVolume = -0.2
  assert(am.musicVolume == 0)
  assert(am.musicPlayer.volume == 0)

  local first = AudioManager.PlaySound("click")
  assert(first == 0, "static PlaySound: " .. tostring(first))
  local second = am:PlaySound("click", false, -1)
  assert(second == 1, "instance PlaySound: " .. tostring(second))
  assert(am:PlaySound("nothing", false, -1) == -1)
  assert(AudioManager.PlaySoundOncePerFrame("boom") == 2)
  assert(AudioManager.PlaySoundOncePerFrame("boom") == -1)

  am.soundMute = true
  assert(AudioManager.PlaySound("click") == -1)
  am.soundMute = false

  local player = SceneObject.New("ui"):AddComponent(AudioPlayer)
  am.musicVolume = 0.5
  player:SetMusicVolume(0.25)
  assert(am.musicVolume == 0.25)
  player:RestoreMusicVolume()
  assert(am.musicVolume == 0.5)
  assert(MusicMode.Queue == 2 and AudioType.MusicQueue == 3)
end
