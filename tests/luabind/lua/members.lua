-- Members as the hot paths reach them: properties and fields read and written on instances of the
-- class and of derived classes, statics, destroyed handles, throwing setters, engine objects as
-- arguments and results.
local t = require("harness")
local Node, Widget, Config, Calc = Sample.Node, Sample.Widget, Sample.Config, Sample.Calc

function main()
  t.run({
    {"members of a base read and written through a derived object", function()
      local n, w = Node.Create("n"), Widget.Create("w")
      local cases = {
        -- object, member, value written, value read back
        {w, "value", 7, 7},         -- base field
        {w, "clicks", 4, 4},        -- own field
        {w, "parent", n, n},        -- base getter/setter pair
        {w, "position", Sample.Vec2(1, 2), Sample.Vec2(1, 2)},
        {w, "value", 2.9, 2},       -- integer field truncates
        {n, "value", -3, -3},
      }
      for i, c in ipairs(cases) do
        c[1][c[2]] = c[3]
        t.eq(c[1][c[2]], c[4], "case " .. i .. " " .. c[2])
      end
      t.eq(w.name, "w", "base read-only property")
      t.eq(#n.children, 1)
      t.eq(rawequal(n.children[1], w), true)
      t.eq(type(w.Describe), "function", "a method read as a member")
      t.eq(w.nothing, nil)
      t.eq(w[1], nil, "a key that is no name")
      w.parent = nil
      t.eq(#n.children, 0)
      Node.Destroy(w); Node.Destroy(n)
    end},
    {"statics stay on the class table", function()
      Config.Volume = 0.25
      t.near(Config.Volume, 0.25, "static property")
      Config.count = 5
      t.eq(Config.count, 5)
      t.eq(Config.limit, 99)
      t.raisesMatch(function() Config.limit = 1 end, "'Sample.Config.limit' is read%-only$")
      local before = Node.liveCount
      local n = Node.Create("n")
      t.eq(Widget.liveCount, before + 1, "a base's static through the derived class table")
      t.eq(n.liveCount, nil, "statics are not instance members")
      Node.Destroy(n)
    end},
    {"members of a destroyed object's handle behave as on a missing object", function()
      local n, w = Node.Create("n"), Widget.Create("w")
      w.clicks, w.value = 3, 4
      w:SetParent(n)
      Node.Destroy(w)
      local reads = {
        {"clicks", 0}, {"value", 0}, {"name", ""}, {"parent", nil}, {"nothing", nil},
      }
      for _, r in ipairs(reads) do t.eq(w[r[1]], r[2], "destroyed " .. r[1]) end
      t.eq(w.position, Sample.Vec2(0, 0))
      w.value = 9
      w.parent = n
      w.clicks = 1
      t.eq(#n.children, 0, "a setter on a destroyed object does nothing")
      t.eq(type(w.Click), "function")
      w:Click(5)
      t.eq(w.clicks, 0)
      t.raisesMatch(function() w.nope = 1 end, "'Sample.Widget' has no member 'nope'$")
      t.raisesMatch(function() w.name = "x" end, "'Sample.Widget.name' is read%-only$")
      Node.Destroy(n)
    end},
    {"a setter that throws, or gets a bad value, fails in the script", function()
      local n = Node.Create("n")
      t.raises(function() n.parent = n end, "A node cannot be its own parent")
      t.eq(n.parent, nil)
      t.raises(function() n.value = "x" end,
        "bad argument #1 to 'Sample.Node.value' (integer expected, got string)")
      t.raises(function() n.parent = Sample.Vec2() end,
        "bad argument #1 to 'Sample.Node.parent' (Sample.Node expected, got Sample.Vec2)")
      t.eq(n.value, 0)
      -- the instance metamethods called on something else
      local mt = getmetatable(n)
      t.raisesMatch(function() mt.__index({}, "value") end,
        "calling 'Sample.Node.value' on bad self %(Sample.Node expected, got table%)$")
      t.raisesMatch(function() mt.__newindex(Sample.Vec2(), "value", 1) end,
        "calling 'Sample.Node.value' on bad self %(Sample.Node expected, got Sample.Vec2%)$")
      Node.Destroy(n)
    end},
    {"an overload taking an engine object or a number", function()
      local n, w, gone = Node.Create("n"), Widget.Create("w"), Node.Create("gone")
      Node.Destroy(gone)
      local cases = {
        {n, "node n"}, {w, "node w"}, {3, "number 3"}, {2.5, "number 2"}, {nil, "no node"},
        {gone, "no node"},
      }
      for i, c in ipairs(cases) do t.eq(Calc.Pick(c[1]), c[2], "case " .. i) end
      t.raisesMatch(function() Calc.Pick("n") end,
        "no overload of 'Sample.Calc.Pick' matches the arguments %(string%)$")
      t.raisesMatch(function() Calc.Pick(Sample.Vec2()) end,
        "no overload of 'Sample.Calc.Pick' matches the arguments %(Sample.Vec2%)$")
      Node.Destroy(w); Node.Destroy(n)
    end},
    {"an object of a class derived from a bound one comes as the nearest bound class", function()
      local n = Node.Create("n")
      local f = Widget.CreateFancy("f")
      t.eq(tostring(f), "f (Sample.Widget)")
      t.eq(f:Describe(), "fancy f", "its own override")
      f:Click(2)
      t.eq(f.clicks, 2, "a member of the nearest bound class")
      f:SetParent(n)
      for _ = 1, 3 do t.eq(rawequal(n:Find(1), f), true, "one handle, pushed again") end
      t.eq(rawequal(n.children[1], f), true)
      Node.Destroy(f)
      t.eq(n:Find(1), nil)
      t.eq(f:IsNull(), true)
      Node.Destroy(n)
    end},
  })
end
