-- Overloads, defaults, out-parameters, value classes, statics, enums, namespaces, containers.
local t = require("harness")
local Calc, Vec2, Config, Kind = Sample.Calc, Sample.Vec2, Sample.Config, Sample.Kind

function main()
  t.run({
    {"overloads are told apart by argument types", function()
      for _, c in ipairs({
        {{1, 2}, "int 3"},
        {{1.5, 2}, "double 3.500000"},
        {{2, 0.25}, "double 2.250000"},
        {{"a", "b"}, "string ab"},
        {{7}, "one 7"},
        {{7.9}, "one 7"},  -- floats truncate for integer parameters
      }) do
        t.eq(Calc.Add(table.unpack(c[1])), c[2], "Add(" .. table.concat(c[1], ", ") .. ")")
      end
    end},
    {"no fitting overload names the argument types", function()
      t.raisesMatch(function() Calc.Add(true, {}) end,
        "^binding.lua:%d+: no overload of 'Sample.Calc.Add' matches the arguments %(boolean, table%)$")
      t.raisesMatch(function() Calc.Add() end, "no overload of 'Sample.Calc.Add' matches the arguments %(%)$")
    end},
    {"missing trailing arguments and nil take their defaults", function()
      local v = Vec2(1, 2)
      t.eq(Calc.Scale(v).y, 4)
      t.eq(Calc.Scale(v, nil).x, 2)
      t.eq(Calc.Scale(v, 3).y, 6)
      t.eq(Vec2().x, 0)
      t.eq(Vec2(5).x, 5)
    end},
    {"out-parameters come back after the result", function()
      local ok, head, tail = Calc.Split("a/b/c")
      t.eq(ok, true); t.eq(head, "a"); t.eq(tail, "b/c")
      ok, head, tail = Calc.Split("abc")
      t.eq(ok, false); t.eq(head, ""); t.eq(tail, "")
      t.eq(select("#", Calc.TryParse("42")), 2)
      local parsed, n = Calc.TryParse("42")
      t.eq(parsed, true); t.eq(n, 42)
      parsed, n = Calc.TryParse("4x")
      t.eq(parsed, false); t.eq(n, 0)
    end},
    {"value classes are copied in and out", function()
      local a, b = Vec2(1, 2), Vec2.New(3, 4)
      t.eq((a + b).x, 4)
      t.eq(a:Dot(b), 11)
      t.eq(a == Vec2(1, 2), true)
      t.eq(a == b, false)
      t.eq(tostring(a), "(1.000000, 2.000000)")
      a.x = 10
      t.eq(a.x, 10)
      local n = Sample.Node.Create("v")
      n.position = a
      a.x = 0
      local p = n.position
      p.y = 0
      t.eq(n.position.x, 10, "stored copy")
      t.eq(n.position.y, 2, "read copy")
      Sample.Node.Destroy(n)
    end},
    {"static fields and properties are read and written in place", function()
      Config.count = 41
      Config.Bump()  -- C++ increments the same variable
      t.eq(Config.count, 42)
      Config.title = "from lua"
      t.eq(Config.title, "from lua")
      Config.Volume = 2  -- the C++ setter clamps
      t.eq(Config.Volume, 1)
      Config.Volume = 0.25
      t.eq(Config.Volume, 0.25)
      t.eq(Config.limit, 99)
      t.eq(Config.VERSION, "1.2")
      t.raisesMatch(function() Config.limit = 1 end, "^binding.lua:%d+: 'Sample.Config.limit' is read%-only$")
      t.raisesMatch(function() Config.nope = 1 end, "^binding.lua:%d+: 'Sample.Config' has no static member 'nope'$")
      t.eq(Config.nope, nil)
    end},
    {"enums are tables of named integers", function()
      t.eq(Kind.Circle, 1); t.eq(Kind.Square, 2)
      t.eq(Calc.KindName(Kind.Triangle), "triangle")
      t.eq(Calc.KindName(9), "unknown")
    end},
    {"dotted names are nested tables", function()
      t.eq(type(Sample.Deep), "table")
      local e = Sample.Deep.Events()
      t.eq(e.Count, 0)
    end},
    {"tables convert to and from containers, byte arrays are strings", function()
      local d = Calc.Doubled({1, 2, 3})
      t.eq(#d, 3); t.eq(d[1], 2); t.eq(d[3], 6)
      t.eq(#Calc.Doubled({}), 0)
      t.eq(#Calc.Doubled(nil), 0)
      local m = Calc.Lengths({"a", "abc", "abc"})
      t.eq(m.a, 1); t.eq(m.abc, 3)
      local n = 0
      for _ in pairs(m) do n = n + 1 end
      t.eq(n, 2)
      t.eq(Calc.Reverse("\1\2\0\255"), "\255\0\2\1")
      t.raisesMatch(function() Calc.Doubled({1, "x"}) end,
        "bad argument #1 to 'Sample.Calc.Doubled' %(table of integer expected, element 2 is string%)$")
      t.raisesMatch(function() Calc.Reverse({}) end,
        "bad argument #1 to 'Sample.Calc.Reverse' %(string expected, got table%)$")
    end},
  })
end
