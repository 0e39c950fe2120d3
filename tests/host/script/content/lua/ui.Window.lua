trace = trace or {}
trace[#trace + 1] = "ran ui.Window"
Window = {}
function Window.new(name) return { name = name } end
