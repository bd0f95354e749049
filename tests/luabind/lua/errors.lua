-- Errors at the boundary.
local t = require("harness")
local Node, Calc = Sample.Node, Sample.Calc

function main()
  t.run({
    {"a misuse message thrown in C++ reaches pcall as that text", function()
      local n = Node.Create("n")
      local ok, err = pcall(n.SetParent, n, n)
      t.eq(ok, false)
      t.eq(err, "A node cannot be its own parent")
      t.raises(function() n.parent = n end, "A node cannot be its own parent")
      t.raises(function() Calc.Fail("boom") end, "boom")
      Node.Destroy(n)
    end},
    {"argument errors carry the script position", function()
      t.raisesMatch(function() Calc.KindName("x") end,
        "^errors.lua:%d+: bad argument #1 to 'Sample.Calc.KindName' %(integer expected, got string%)$")
      t.raisesMatch(function() Calc.KindName() end,
        "bad argument #1 to 'Sample.Calc.KindName' %(integer expected, got no value%)$")
      t.raisesMatch(function() Calc.KindName(1, 2) end,
        "too many arguments to 'Sample.Calc.KindName' %(expected at most 1, got 2%)$")
      t.raisesMatch(function() Sample.Vec2(1, 2, 3) end,
        "too many arguments to 'Sample.Vec2.New' %(expected at most 2, got 3%)$")
    end},
    {"a method called with '.' names its self", function()
      local n = Node.Create("n")
      t.raisesMatch(function() n.Describe() end,
        "calling 'Sample.Node.Describe' on bad self %(Sample.Node expected, got no value%)$")
      Node.Destroy(n)
    end},
    {"many failed calls leave the state usable", function()
      for i = 1, 2000 do
        local ok = pcall(Calc.Fail, "x" .. i)
        t.eq(ok, false)
      end
      t.eq(Calc.Add(1, 1), "int 2")
    end},
  })
end
