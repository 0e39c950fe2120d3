-- What the host offers scripts, member by member, as a script author meets it through `gamehost lua`:
-- every class of the host API is reachable; the members of the boot, content update, login, script host,
-- resource and localization classes have the kind they are written with (operation, readable or writable
-- property or field, enumeration with exactly its members); the members kept from scripts are absent; and
-- where it is cheap a member does what it is for. Every failure is listed, then the run fails.
--
-- Kinds in the member lists:
--   op      an operation, called on the object (obj:Name()) or on its class (Class.Name())
--   rw      a property or field scripts read and write (the value read is written back)
--   r       a property or field scripts only read (writing it is refused)
--   value   a property or field scripts read (whether they may write it is not checked)
--   sr, srw the same, static: read on the class (Class.Instance)
--   absent  kept from scripts: reading it is refused
--   later   a member offered by a change still to come: checked as an operation or a readable value once
--           it reads, noted until then
--   known   a member the class has whose value scripts cannot read yet: it must not be unknown

local failures, checked, notes = {}, 0, {}
local function fail(where, why) failures[#failures + 1] = where .. ": " .. why end
local function expect(cond, where, why)
  checked = checked + 1
  if not cond then fail(where, why) end
end
local function eq(actual, expected, where)
  checked = checked + 1
  if math.type(actual) ~= math.type(expected) or actual ~= expected then
    fail(where, string.format("expected %s (%s), got %s (%s)", tostring(expected), math.type(expected) or type(expected),
      tostring(actual), math.type(actual) or type(actual)))
  end
end
-- Runs one case on its own, so one error does not hide the others.
local function case(where, fn)
  local ok, err = xpcall(fn, debug.traceback)
  if not ok then fail(where, tostring(err)) end
end
local function raises(pattern, where, fn)
  local ok, err = pcall(fn)
  checked = checked + 1
  if ok then fail(where, "expected an error matching '" .. pattern .. "'")
  elseif not tostring(err):find(pattern) then fail(where, "error '" .. tostring(err) .. "' does not match '" .. pattern .. "'") end
end

-- A class by its path from the globals; the namespaces the host uses are tried for a bare name.
local namespaces = {"", "Managers.", "Common.", "Audio.", "UI.Components.", "LuaManager.", "Localization.", "Mobile.",
  "Mobile.Analytic."}
local function resolve(path)
  local node = _G
  for part in path:gmatch("[^.]+") do
    if type(node) ~= "table" then return nil end
    node = rawget(node, part)
  end
  return node
end
local function class(name)
  for _, ns in ipairs(namespaces) do
    local c = resolve(ns .. name)
    -- A namespace table of the same name (LuaManager holds LuaBehaviour...) is no class.
    if c ~= nil and tostring(c):find("^class ") then return c, ns .. name end
  end
end

local function read(owner, name) return pcall(function() return owner[name] end) end
local function write(owner, name, value) return pcall(function() owner[name] = value end) end

-- One member of `object` (or of its class table `cls`) against its kind.
local function member(where, cls, object, kind, name)
  local at = where .. "." .. name
  checked = checked + 1
  if kind == "op" then
    local onObject = object and select(2, read(object, name))
    local onClass = rawget(cls, name)
    if type(onObject) == "function" or type(onClass) == "function" then return end
    fail(at, "is not an operation")
  elseif kind == "later" then
    if rawget(cls, name) ~= nil or (object and read(object, name)) then return end
    notes[#notes + 1] = at .. " (not offered yet)"
  elseif kind == "known" then
    local ok, err = read(object or cls, name)
    if not ok and tostring(err):find("has no member", 1, true) then fail(at, "is unknown to scripts") end
  elseif kind == "absent" then
    local owner = object or cls
    local ok, v = read(owner, name)
    if (ok and v ~= nil) or rawget(cls, name) ~= nil then fail(at, "is offered to scripts but must not be") end
    if object then
      local okc, vc = read(cls, name)
      if okc and vc ~= nil then fail(at, "is offered on the class but must not be") end
    end
  else
    local owner = object or cls
    if kind:sub(1, 1) == "s" and kind ~= "value" then owner, kind = cls, kind:sub(2) end
    local ok, v = read(owner, name)
    if not ok then return fail(at, "cannot be read: " .. tostring(v)) end
    if type(v) == "function" then return fail(at, "is an operation, not a " .. kind) end
    if kind == "rw" then
      local okw, err = write(owner, name, v)
      if not okw then fail(at, "cannot be written: " .. tostring(err)) end
    elseif kind == "r" then
      local okw, err = write(owner, name, v)
      if okw then fail(at, "is written, but scripts may only read it")
      elseif not tostring(err):find("read%-only") then fail(at, "refuses a write for another reason: " .. tostring(err)) end
    end
  end
end

local function members(name, object, list, static)
  local cls, path = class(name)
  checked = checked + 1
  if type(cls) ~= "table" then return fail(name, "is not reachable from the globals") end
  for kind, memberName in list:gmatch("(%a+):([%w_]+)") do
    member(path, cls, (kind == "op" or not static) and object or nil, kind, memberName)
  end
  return cls
end

local function enum(name, enumName, expected)
  local cls, path = class(name)
  local e = cls and rawget(cls, enumName)
  checked = checked + 1
  if type(e) ~= "table" then return fail((path or name) .. "." .. enumName, "is not an enumeration") end
  for k, v in pairs(expected) do eq(e[k], v, path .. "." .. enumName .. "." .. k) end
  for k in pairs(e) do
    if expected[k] == nil then fail(path .. "." .. enumName, "has the member " .. tostring(k) .. " it should not have") end
  end
end

-- ---- the objects the members are read on -------------------------------------------------------------------
-- Component singletons sit on the manager object; `gamehost lua` boots no game, so the script makes them.
local managers = Engine.SceneObject("Managers")
local function singleton(name)
  local ok, c = pcall(function() return managers:AddComponent(name) end)
  if not ok then fail(name, "cannot be added: " .. tostring(c)) end
  return ok and c or nil
end
local gameManager = singleton("Managers.GameManager")
local splash = singleton("SplashScreen")
-- gamehost lua's own host object carries the routine host, as the game's manager object does.
local routineHost = RoutineHost.Instance
local loginManager = singleton("Managers.LoginManager")
local facebook = singleton("Managers.FacebookManager")
local luaManager = Managers.LuaManager.Instance

Probe = {log = {}}
function Probe.new(module) return setmetatable({}, {__index = module}) end
function Probe:Init()
  for _, step in ipairs{"Awake", "OnEnable", "Start", "OnDisable", "OnDestroy"} do
    self.com:RegisterAction(step, function() Probe.log[#Probe.log + 1] = step end)
  end
end
local probeObject = Engine.SceneObject("ProbeHolder")
local probeTable = probeObject:AddLuaComponent("Probe")
local behaviour = probeTable and probeTable.com

-- ---- Parts of the boot ---------------------------------------------------------------------------------------
case("GameManager", function()
  members("GameManager", gameManager, [[
    sr:Instance rw:gameState value:lastRecordedTime
    op:StartGame op:RestartGame op:RelaunchGame op:QuitGame op:RecordTimeDuration op:ClearCache op:OpenURL
    op:OpenPatchURL op:OpenGameStoreReview op:OpenAppstore op:OpenPackage op:CheckPackageAppIsPresent
    op:CopyToClipBoard op:GetClipBoardText op:SendEmail op:MyEscapeURL op:VibratePop op:IsAndroid op:IsIOS
    op:IsEditor absent:InternalStartGame absent:InternalRestartGame absent:InternalCleanupGame]])
  enum("GameManager", "GAME_STATE", {Splash = 0, Game = 1})
  eq(Managers.GameManager.Instance, gameManager, "GameManager.Instance is the registered component")
  eq(Managers.GameManager.MyEscapeURL("a b+c/d"), "a%20b%2Bc%2Fd", "MyEscapeURL escapes spaces as %20")
  eq(Managers.GameManager.IsAndroid(), true, "IsAndroid")
  eq(Managers.GameManager.IsIOS(), false, "IsIOS")
  eq(Managers.GameManager.IsEditor(), false, "IsEditor")
  gameManager:CopyToClipBoard("copied from a script")
  eq(gameManager:GetClipBoardText(), "copied from a script", "the clipboard keeps what was copied")
  gameManager.gameState = Managers.GameManager.GAME_STATE.Game
  eq(gameManager.gameState, 1, "gameState is written by scripts")
  gameManager:RecordTimeDuration("probe")
end)

case("RoutineHost", function()
  members("RoutineHost", routineHost, "sr:Instance op:StartRoutine op:StopRoutine op:StopAllRoutines")
  eq(RoutineHost.Instance, routineHost, "RoutineHost.Instance")
end)

case("Settings", function()
  members("Settings", nil, [[
    rw:S3Address rw:RemoteLoadPath rw:LanguageKey rw:MusicVolKey rw:EffectVolKey rw:MasterVolKey rw:VibrationKey
    rw:DefaultLang rw:DefaultLabel rw:BuiltInLabel rw:TemplateLabel rw:SpriteLabel rw:PreloadLabel rw:PoolAssetLabel
    rw:LocalizationLabel rw:FontLabel rw:TextLabel rw:SfxLabel rw:LuaLabel rw:enLabel rw:cnLabel rw:loginUserId
    rw:MasterVolume rw:MusicVolume rw:SfxVolume rw:FrameRate value:LoginServers value:AppStoreUrls
    op:GetAppStoreUrl op:OpenAppInAndroidStore absent:GetDeviceId absent:VerifyKey]], true)
  -- The build stamp is placed by scenes; scripts have no use for it.
  checked = checked + 1
  if class("BuildTimeStamp") ~= nil then fail("BuildTimeStamp", "is offered to scripts but must not be") end
  local texts = {LanguageKey = "KEY_LANG", MusicVolKey = "musicVolume", EffectVolKey = "effectsVolume",
    MasterVolKey = "masterVolume", VibrationKey = "vibration", DefaultLang = "en", DefaultLabel = "default",
    BuiltInLabel = "built-in", TemplateLabel = "prefab", SpriteLabel = "sprite", PreloadLabel = "preload",
    PoolAssetLabel = "pool-asset", LocalizationLabel = "localization", FontLabel = "font", TextLabel = "text",
    SfxLabel = "sfx", LuaLabel = "lua", enLabel = "en", cnLabel = "cn"}
  for k, v in pairs(texts) do eq(Settings[k], v, "Settings." .. k) end
  eq(Settings.FrameRate, 30, "Settings.FrameRate")
  eq(Settings.MasterVolume, 1.0, "Settings.MasterVolume")
  expect(math.abs(Settings.MusicVolume - 0.3) < 1e-6, "Settings.MusicVolume", "is " .. tostring(Settings.MusicVolume))
  eq(Settings.SfxVolume, 0.5, "Settings.SfxVolume")
  expect(type(Settings.loginUserId) == "string" and #Settings.loginUserId > 0, "Settings.loginUserId", "is empty")
  expect(not Settings.S3Address:find("/$"), "Settings.S3Address", "ends in a slash")
  local servers, types = Settings.LoginServers, APKSetting.ServerType
  for name, value in pairs(types) do
    expect(type(servers[value]) == "string" and #servers[value] > 0, "Settings.LoginServers[" .. name .. "]", "has no address")
  end
  expect(not servers[types.LOCAL]:find("://", 1, true) and servers[types.LOCAL]:find(":10401$"),
    "Settings.LoginServers[LOCAL]", "is not the loopback host on port 10401 without a scheme: " .. servers[types.LOCAL])
  local android = Settings.AppStoreUrls[APKSetting.OPID.Android_Global]
  eq(android[1], "com.android.vending", "Settings.AppStoreUrls[Android_Global][1]")
  expect(android[2]:find("details%?id=.+$") ~= nil, "Settings.AppStoreUrls[Android_Global][2]", android[2])
  eq(#Settings.AppStoreUrls[APKSetting.OPID.IOS_Global], 1, "Settings.AppStoreUrls[IOS_Global] has one entry")
  eq(Settings.GetAppStoreUrl(APKSetting.OPID.Android_Global)[1], "com.android.vending", "GetAppStoreUrl(Android_Global)")
  local none = Settings.GetAppStoreUrl(0)
  expect(type(none) == "table" and #none == 0, "GetAppStoreUrl(0)", "is not an empty list")
  local before = Settings.DefaultLabel
  Settings.DefaultLabel = "written"
  eq(Settings.DefaultLabel, "written", "Settings fields are written by scripts")
  Settings.DefaultLabel = before
end)

case("APKSetting", function()
  enum("APKSetting", "ServerType", {LIVE = 1, STAGING = 2, DEVELOPMENT = 3, LOCAL = 4, DEV3 = 6, DEV6 = 9})
  enum("APKSetting", "OPID", {IOS_Global = 1, Android_Global = 2})
  -- The instance members, on the configuration the version gate loads, once a game has loaded one.
  local setting = Managers.PatchManager.Instance.ApkSetting
  if setting then
    members("APKSetting", setting, "rw:serverType rw:opid rw:RedirectToStaging op:GetServerType op:GetLoginServerAddress")
  else
    notes[#notes + 1] = "APKSetting's instance members (no build configuration is loaded without a game)"
  end
end)

case("SplashScreen", function()
  members("SplashScreen", splash, [[
    sr:Instance rw:generalPopupWindow rw:languageSetting rw:progressFill rw:progressText rw:versionText rw:tipText
    op:SetProgress op:SetVersion op:SetTip op:RandomTip op:GetCurrentLangCode op:Notify]])
  eq(SplashScreen.Instance, splash, "SplashScreen.Instance")
end)

case("LogUtil", function()
  members("LogUtil", nil, [[
    op:Debug op:Info op:Warning op:Error op:DebugFormat op:InfoFormat op:WarningFormat op:ErrorFormat op:Watch
    op:Log op:LogFormat absent:level]], true)
  enum("LogUtil", "LogLevel", {Debug = 1, Info = 2, Warning = 3, Error = 4, None = 5})
  -- The format operations take numbered placeholders with number formats; Watch takes numbers too.
  LogUtil.WarningFormat("format {0} {1:F2} {{2}}", "probe", 2.5)
  LogUtil.DebugFormat("{0}", 1)
  LogUtil.LogFormat("probe", "{0} of {1}", 1, 2)
  LogUtil.Watch("watched", 42)
  LogUtil.Watch("watched", true)
  LogUtil.Log("probe", "value")
  LogUtil.Info("info", "cyan")
  raises("bad argument", "WarningFormat with a table argument", function() LogUtil.WarningFormat("{0}", {}) end)
end)

case("GameUtils", function()
  local utils = Common.GameUtils.Instance
  members("GameUtils", utils, [[
    sr:Instance op:MD5Hash op:AddSign op:ConvertBytesToMegabytes op:ConvertMegabytesToBytes
    op:GetSystemOrPreferredLanguage op:SetPreferredLanguage op:GetBuildTarget op:ShowSystemInfo
    absent:FindObjectsOfTypeAll]])
  eq(utils:MD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e", "MD5Hash of nothing")
  eq(utils:ConvertBytesToMegabytes(1048576), 1.0, "one mebibyte")
  eq(utils:ConvertBytesToMegabytes(0), 0.0, "zero bytes")
  eq(utils:ConvertMegabytesToBytes(3), 3 * 1048576, "three megabytes")
  utils:SetPreferredLanguage(6)
  eq(utils:GetSystemOrPreferredLanguage(), 6, "the preferred language is kept")
  eq(utils:GetBuildTarget(), "Android", "GetBuildTarget")
  -- AddSign signs a dictionary of strings: "sign" is the digest of the sorted fields and the key.
  local form = Engine.Dictionary()
  form:Add("version", "1.0.3")
  form:Add("opId", "2")
  utils:AddSign(form, "K")
  eq(form.Count, 3, "AddSign adds one entry")
  eq(form:Get("sign"), utils:MD5Hash("opId=2&version=1.0.3K"), "AddSign's digest")
  raises("sign", "AddSign on a signed form", function() utils:AddSign(form, "K") end)
  local empty = Engine.Dictionary()
  utils:AddSign(empty, "K")
  eq(empty.Count, 0, "AddSign of an empty dictionary adds nothing")
  utils:AddSign(nil, "K")
  local numbers = Engine.Dictionary()
  numbers:Add("count", 3)
  raises("count", "AddSign of a field that is not text names the field", function() utils:AddSign(numbers, "K") end)
end)

-- ---- content update --------------------------------------------------------------------------------------------
case("PatchManager", function()
  local patch = Managers.PatchManager.Instance
  members("PatchManager", patch, [[
    sr:Instance r:ApkSetting rw:bundle op:StartPatch op:CheckServerMaintenance absent:CheckServerMaintenanceAtStartUp
    absent:CheckApkVersion absent:Patch absent:_isValidApkVersion absent:_patchList]])
  eq(patch.bundle, 0, "bundle before the version gate")
  patch.bundle = 7
  eq(patch.bundle, 7, "bundle is written by scripts")
  patch.bundle = 0
end)

case("DownloadableManager", function()
  local dlc = Managers.DownloadableManager.Instance
  members("DownloadableManager", dlc, [[
    sr:Instance op:MakeSearchKey op:GetDlcDownloadSize op:DownloadDlcContent op:Cleanup op:GetDlcLocations]])
  eq(Managers.DownloadableManager.MakeSearchKey("localization", "en"), "localization@en", "MakeSearchKey")
  dlc:Cleanup()
end)

-- ---- login -------------------------------------------------------------------------------------------------------
case("LoginManager", function()
  members("LoginManager", loginManager, [[
    sr:Instance sr:PrefsLoginTypeStr sr:PrefsPermissionStr value:isLoggingIn value:isBindingAccount value:loginManager
    value:currentLoginType value:currentLoginHandleType value:currentToken value:hackLoginResult r:LuaLoginManager
    rw:SavedLoginType rw:PermissionObtained
    op:TryAutoLogin op:LoginAccount op:BindAccount op:ResetAccount op:HackLogin op:HackLogout op:Logout op:Cleanup
    op:FacebookLoggedIn op:GoogleLoggedIn op:GooglePlayLoggedIn op:AppleLoggedIn op:FacebookFailedSilentLogin
    op:GoogleFailedSilentLogin op:GooglePlayFailedLogin op:AppleFailedLogin op:CancelledLogin op:FacebookDataCallback
    absent:StartLogin absent:StartBindAccount absent:LoginInternal absent:BindAccountInternal
    absent:ResetAccountInternal absent:HackLoginInternal absent:StartConnecting absent:AddStatusText
    absent:HandleServerLoginComplete absent:HandleServerLoginError absent:HandleServerBindAccountComplete
    absent:HandleServerBindAccountError absent:HandleFacebookLoginSuccess]])
  local LoginType = Managers.LoginManager.LoginType
  enum("LoginManager", "LoginType", {NONE = 0, GUEST = 1, FACEBOOK = 2, GOOGLE = 3, GOOGLE_PLAY = 4, APPLE = 5, LOGGED_OUT = 99})
  enum("LoginManager", "LoginHandleType", {NONE = 0, SERVER_LOGIN = 1, BIND_ACCOUNT = 2})
  eq(Managers.LoginManager.PrefsLoginTypeStr, "LoginType", "PrefsLoginTypeStr")
  eq(Managers.LoginManager.PrefsPermissionStr, "PermissionObtained", "PrefsPermissionStr")
  eq(loginManager.SavedLoginType, LoginType.LOGGED_OUT, "SavedLoginType without a saved login")
  loginManager.SavedLoginType = LoginType.GUEST
  eq(Engine.Prefs.GetInt("LoginType", -1), LoginType.GUEST, "SavedLoginType is kept in the preference store")
  loginManager.SavedLoginType = LoginType.LOGGED_OUT
  eq(loginManager.PermissionObtained, false, "PermissionObtained without a saved flag")
  loginManager.PermissionObtained = true
  eq(Engine.Prefs.GetInt("PermissionObtained", -1), 1, "PermissionObtained is kept as 1")
  loginManager.PermissionObtained = false
  eq(loginManager.LuaLoginManager, nil, "LuaLoginManager without app.loginManager")
  -- Missing callbacks are the caller's mistake: the call fails and names the argument.
  local ok = function() end
  raises("bad argument #2 .*function expected, got nil", "ResetAccount without its success callback", function() loginManager:ResetAccount("t", nil, ok) end)
  raises("bad argument #3 .*function expected, got nil", "ResetAccount without its error callback", function() loginManager:ResetAccount("t", ok, nil) end)
  raises("bad argument #3 .*function expected, got nil", "HackLogin without its success callback", function() loginManager:HackLogin("t", 5, nil, ok) end)
  raises("bad argument #4 .*function expected, got nil", "HackLogin without its error callback", function() loginManager:HackLogin("t", 5, ok, nil) end)
end)

case("FacebookManager", function()
  members("FacebookManager", facebook, [[
    sr:Instance r:userFbIcon op:FacebookLogin op:SilentLogin op:Logout op:LogPurchase op:LogAppEvent op:GetFbPicture
    absent:fbSecret]])
  eq(facebook.userFbIcon, nil, "userFbIcon before a picture")
end)

-- ---- the script host ---------------------------------------------------------------------------------------------
case("LuaManager", function()
  members("LuaManager", luaManager, [[
    sr:Instance rw:scriptRootTemplate value:lastGCTime r:scriptRootInstance r:scriptRuntime
    op:Init op:Preload op:Cleanup op:AddUpdate op:RemoveUpdate op:AddPendingGCTable op:RemovePendingGCTable
    op:GCLuaTable op:LoadProtoPB op:CreateScriptEnvironment op:GetScriptTable]])
  eq(luaManager.scriptRuntime, _G, "scriptRuntime is the live runtime's global table")
  local made = luaManager:CreateScriptEnvironment("Probe")
  expect(type(made) == "table" and getmetatable(made).__index == Probe, "CreateScriptEnvironment", "is not an instance")
  eq(luaManager:GetScriptTable("Probe"), Probe, "GetScriptTable gives the module's table")
  eq(luaManager:GetScriptTable("NoSuchModule"), nil, "GetScriptTable of a missing module")
end)

case("LuaBehaviour", function()
  expect(behaviour ~= nil, "AddLuaComponent", "gave no table with its component under com")
  -- The binding lists read as arrays of {name = ..., value = ...} and are written back the same way.
  members("LuaBehaviour", behaviour, [[
    rw:moduleName value:hasStarted value:hasAwaked value:LuaSelfTableInitialized value:LuaSelfTable
    rw:luaSceneObjects rw:luaObjectArrays rw:luaSprites rw:luaSpriteArrays rw:luaBooleans
    rw:luaNumbers rw:luaStrings rw:luaColors rw:luaTexts rw:luaImages rw:luaButton rw:luaToggles
    rw:luaTextInputs rw:luaUIRects rw:luaScrollViews rw:luaLocalizedText rw:luaGridLayouts
    rw:luaVerticalLayouts rw:luaPageSnaps rw:luaBehaviourAdapters rw:luaContentReferences
    rw:luaObjects rw:luaTimelineDirectors rw:luaAnimators r:LuaActions
    op:CreateSelfTable op:SetDataToSelfTable op:RegisterAction op:RegisterActionWithOneArg
    op:RegisterActionWithTwoArg op:CallMonoBindLuaFunction op:SendLuaMessage op:ProxyCallLua op:SetValue
    op:CopyLuaBindingText op:Awake op:OnEnable op:Start op:OnDisable op:OnDestroy op:OnDrawGizmos]])
  eq(behaviour.moduleName, "Probe", "moduleName")
  eq(behaviour.LuaSelfTable, probeTable, "LuaSelfTable is the table AddLuaComponent gave")
  behaviour:SetValue("answer", 42)
  eq(probeTable.answer, 42, "SetValue writes into the instance table")
  -- A binding list round trip, and writes that are refused leave the list as it was.
  local other = Engine.SceneObject("bound")
  behaviour.luaNumbers = {{name = "speed", value = 2.5}, {name = "count", value = 3}}
  local numbers = behaviour.luaNumbers
  eq(#numbers, 2, "luaNumbers holds what was written")
  eq(numbers[1].name, "speed", "luaNumbers[1].name")
  eq(numbers[1].value, 2.5, "luaNumbers[1].value")
  behaviour.luaSceneObjects = {{name = "target", value = other}}
  expect(behaviour.luaSceneObjects[1].value == other, "luaSceneObjects", "did not keep the object written")
  local ok, err = pcall(function() behaviour.luaNumbers = {{value = 1}} end)
  expect(not ok and tostring(err):find("has no 'name'", 1, true), "luaNumbers", "took a record without a name: " .. tostring(err))
  ok, err = pcall(function() behaviour.luaNumbers = {{name = "n", value = "fast"}} end)
  expect(not ok and tostring(err):find("luaNumbers", 1, true), "luaNumbers", "took a string: " .. tostring(err))
  eq(#behaviour.luaNumbers, 2, "a refused write keeps the list")
end)

case("LuaExtensions", function()
  local ext = members("LuaExtensions", nil, [[
    op:GetLuaComponent op:GetLuaComponentInChildren op:GetLuaComponentInParent op:GetAllLuaComponentInChildren
    op:AddLuaComponent op:FindLuaBehaviour op:FindAllLuaBehaviour absent:GetLuaBehaviour]], true)
  -- The operations are methods of scene objects and of their transforms too; GetLuaBehaviour is neither.
  for _, owner in ipairs{probeObject, probeObject.transform} do
    for _, name in ipairs{"GetLuaComponent", "GetLuaComponentInChildren", "GetLuaComponentInParent",
      "GetAllLuaComponentInChildren", "AddLuaComponent"} do
      local okRead, fn = read(owner, name)
      expect(okRead and type(fn) == "function", tostring(owner) .. ":" .. name, "is not a method")
    end
    local okRead, v = read(owner, "GetLuaBehaviour")
    expect(not okRead or v == nil, tostring(owner) .. ".GetLuaBehaviour", "is offered to scripts but must not be")
  end
  eq(probeObject:GetLuaComponent("Probe"), probeTable, "GetLuaComponent on the object")
  eq(probeObject.transform:GetLuaComponent("Probe"), probeTable, "GetLuaComponent on its transform")
  eq(ext.GetLuaComponent(probeObject, "Probe"), probeTable, "LuaExtensions.GetLuaComponent")
  local child = Engine.SceneObject("ProbeChild")
  child.transform:SetParent(probeObject.transform)
  eq(child:GetLuaComponentInParent({"Other", "Probe"}), probeTable, "GetLuaComponentInParent")
  eq(probeObject:GetLuaComponentInChildren(false, {"Probe"}), probeTable, "GetLuaComponentInChildren")
  -- The matching step takes the components to search and gives the first match (or all of them).
  local components = probeObject:GetComponents("LuaManager.LuaBehaviour")
  eq(ext.FindLuaBehaviour({"Other", "Probe"}, components), behaviour, "FindLuaBehaviour")
  local all = ext.FindAllLuaBehaviour({"Probe"}, components)
  expect(#all == 1 and all[1] == behaviour, "FindAllLuaBehaviour", "found " .. #all)
  eq(ext.FindLuaBehaviour({"Nothing"}, components), nil, "FindLuaBehaviour without a match")
  local none = probeObject:GetAllLuaComponentInChildren(true, {"Nothing"})
  expect(type(none) == "table" and #none == 0, "GetAllLuaComponentInChildren without a match", "is not an empty list")
end)

-- ---- resources and localization ----------------------------------------------------------------------------------
case("ResourceManager", function()
  local resources = Managers.ResourceManager.Instance
  members("ResourceManager", resources, [[
    sr:Instance op:Preload op:Cleanup op:GetAtlas op:LoadSprite op:LoadSpriteAsync op:LoadAudioClipAsync
    op:InstantiateSceneObjectAsync op:InstantiateSceneObjectAsync_Overload1 op:InstantiatePreloadSceneObject
    op:ReleaseInstance op:ReleaseSprite]])
  eq(resources:GetAtlas("no such atlas"), nil, "GetAtlas of an atlas never loaded")
  resources:ReleaseSprite(nil)
end)

case("LocalizationManager", function()
  local texts = Managers.LocalizationManager.Instance
  members("LocalizationManager", texts, [[
    sr:Instance r:LanguageSetting op:SplashScreenPreload op:Preload op:Cleanup op:GetLocalizedText
    op:GetCurrentLangCode op:ChangeLanguageByEnum op:ChangeLanguageByCode]])
end)

case("LanguageSetting", function()
  local texts = Managers.LocalizationManager.Instance
  if not texts.LanguageSetting then texts:SplashScreenPreload() end
  local setting = texts.LanguageSetting
  if setting then
    members("LanguageSetting", setting, [[
      rw:defaultCode rw:defaultLanguage op:GetCodeByLanguage op:GetLanguageByCode rw:supportedLanguages]])
    eq(setting:GetCodeByLanguage(-1), setting.defaultCode, "GetCodeByLanguage of a language without entry")
    eq(setting:GetLanguageByCode("no such code"), setting.defaultLanguage, "GetLanguageByCode of an unknown code")
  else
    notes[#notes + 1] = "LanguageSetting's instance members (no setting loaded without a game)"
  end
end)

case("SystemInfo's enumerations", function()
  local info = Engine.SystemInfo
  enum("Engine.SystemInfo", "NetworkReachability",
    {NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2})
  local languages = info.SystemLanguage
  eq(languages.English, 10, "SystemLanguage.English")
  eq(languages.ChineseSimplified, 40, "SystemLanguage.ChineseSimplified")
  eq(languages.Unknown, 43, "SystemLanguage.Unknown")
  local named = false
  for _, v in pairs(languages) do named = named or v == info.systemLanguage end
  expect(named, "SystemInfo.systemLanguage", "is no member of SystemLanguage")
end)

case("LocalizedText and LocalizedFont", function()
  local holder = Engine.SceneObject("TextHolder")
  local label = holder:AddComponent("Engine.TextLabel")
  local localized = holder:AddComponent("Localization.LocalizedText")
  members("LocalizedText", localized, "rw:targetText rw:staticText rw:textId op:SetTextId op:SetPlainText absent:param")
  localized.targetText = label
  localized:SetPlainText("plain words")
  eq(label.text, "plain words", "SetPlainText writes the label")
  local font = holder:AddComponent("Localization.LocalizedFont")
  members("LocalizedFont", font, "rw:fontPreset rw:targetText op:RefreshFont")
end)

case("FontManager", function()
  members("FontManager", Managers.FontManager.Instance, [[
    sr:Instance op:LoadFont op:Cleanup op:SetFontPreset absent:ProcessLoadedFontAsset absent:ProcessLoadedMatAsset]])
  enum("FontManager", "FontPreset", {DefaultFont_normal = 0, DefaultFont_number = 1, DefaultFont_questnumber = 2,
    DefaultFont_emphasis = 3, DefaultFont_specialsale = 4, DefaultFont_disabled = 5, DefaultFont_textglow = 6,
    DefaultFont_eventheader = 7, DefaultFont_shopitemchest = 8, DefaultFont_rewardtext = 9, RarityFont_common = 20,
    RarityFont_rare = 21, RarityFont_epic = 22, RarityFont_legendary = 23, DefaultFont_levelcommon = 24,
    DefaultFont_levelrare = 25, DefaultFont_levelepic = 26, DefaultFont_levellegendary = 27,
    DefaultFont_uniquereward = 28})
end)

-- ---- the rest of the host API: each class is reachable (its members are checked by its own tests) --------------
case("the other classes", function()
  for _, name in ipairs{"SoundManager", "Spinner", "UIScroller", "UIProgressBarC", "UISlider", "UIScrollbar",
    "SearchBar", "TabController", "UIRectViewPort", "InScreenRect", "AnimationScreenTransition",
    "ScaleScreenTransition", "SlideScreenTransition", "SimpleFadeTransition", "InputManager", "ButtonExtension",
    "ToggleExtension", "EventExtension", "SceneObjectExtensions", "MLFExtension", "RaycastUtil", "IAPManager",
    "AdsManager", "FirebaseManager", "AppsFlyerManager", "MediaRecordManager", "SimpleRVOAI", "TimelineExtensions",
    "VirtualCameraExtensions", "AppTrackingTransparencyManager", "TabTextColorHelper", "PoolManager"} do
    checked = checked + 1
    if type((class(name))) ~= "table" then fail(name, "is not reachable from the globals") end
  end
end)

-- Scene objects are made by name, copied (with a parent and a placement) and destroyed by scripts.
case("engine objects", function()
  local made = Engine.SceneObject("Made")
  eq(made.name, "Made", "Engine.SceneObject(name)")
  local copy = Engine.SceneObject.Instantiate(made)
  expect(copy ~= nil and copy ~= made, "Instantiate", "made no copy")
  local under = Engine.SceneObject.Instantiate(made, probeObject.transform)
  eq(under.transform.parent, probeObject.transform, "Instantiate under a parent")
  local placed = Engine.SceneObject.Instantiate(made, Engine.Vector3(1, 2, 3), Engine.Quaternion.Euler(0, 0, 0))
  eq(placed.transform.position.y, 2.0, "Instantiate at a position")
  Engine.SceneObject.Destroy(copy)
end)

-- ---- results -------------------------------------------------------------------------------------------------------
for _, n in ipairs(notes) do print("not checked yet: " .. n) end
if #failures > 0 then
  io.stderr:write(#failures .. " of " .. checked .. " checks failed:\n  " .. table.concat(failures, "\n  ") .. "\n")
  os.exit(1)
end
print(checked .. " checks passed")
