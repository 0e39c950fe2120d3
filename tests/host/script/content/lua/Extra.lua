trace = trace or {}
trace[#trace + 1] = "ran Extra proto " .. tostring(#Managers.LuaManager.Instance:LoadProtoPB())
