-- The sample's sound: music per window (cross-faded by the host when the window changes), a click for every
-- button, and the music volume the player picks, which the host keeps in the preference store.
Sound = { volumeSteps = { 0, 0.3, 0.6, 1 } }

local function Manager()
  local manager = Audio.SoundManager.Instance
  -- Before the sound service has started there is nothing to play through; the game goes on quietly.
  if manager and manager.initialised then return manager end
  return nil
end

function Sound.Music(name)
  local manager = Manager()
  if manager then manager:PlaySoundMusic(name, true) end
end

function Sound.Click()
  local manager = Manager()
  if manager then manager:PlaySoundOneShot("click", 1, 1) end
end

-- A click first, then the button's own action.
function Sound.OnClick(button, action)
  button.onClick:AddListener(function()
    Sound.Click()
    action()
  end)
end

function Sound.MusicVolumePercent()
  return math.floor(Audio.SoundManager.MusicVolume * 100 + 0.5)
end

-- The next step up from the current volume, round to silence after the loudest.
function Sound.NextMusicVolume()
  local now = Audio.SoundManager.MusicVolume
  local chosen = Sound.volumeSteps[1]
  for _, step in ipairs(Sound.volumeSteps) do
    if step > now + 0.01 then
      chosen = step
      break
    end
  end
  Audio.SoundManager.MusicVolume = chosen
  return Sound.MusicVolumePercent()
end
