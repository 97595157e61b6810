-- Inventory of items kept in a JSON file.
local json = require("json")
local util = require "inventory.util"

local Inventory = {}
Inventory.__index = Inventory

function Inventory.new(path)
  local self = setmetatable({}, Inventory)
  self.path = path
  self.items = {}
  return self
end

function Inventory:load()
  local file = io.open(self.path, "r")
  if not file then
    return false
  end
  local text = file:read("*a")
  file:close()
  self.items = json.decode(text)
  return true
end

function Inventory:save()
  local file = assert(io.open(self.path, "w"))
  file:write(json.encode(self.items))
  file:close()
end

function Inventory:add(name, count)
  local function clamp(n)
    return math.max(0, n)
  end
  self.items[name] = clamp((self.items[name] or 0) + count)
end

local format_line = function(name, count)
  return string.format("%-20s %5d", name, count)
end

local function report(inventory)
  for name, count in pairs(inventory.items) do
    print(format_line(name, count))
  end
  os.execute("sync")
end

return { Inventory = Inventory, report = report }
