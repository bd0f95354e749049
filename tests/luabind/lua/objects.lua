-- Engine objects: inheritance, handles, identity, destroyed objects.
local t = require("harness")
local Node, Widget, Calc = Sample.Node, Sample.Widget, Sample.Calc

function main()
  t.run({
    {"a derived class inherits members and passes where its base is expected", function()
      local n, w = Node.Create("n"), Widget.Create("w")
      w.value = 3  -- inherited field
      t.eq(w.value, 3)
      t.eq(w.name, "w")  -- inherited property
      t.eq(w:Describe(), "widget w")  -- virtual
      t.eq(n:Describe(), "node n")
      w:Click(); w:Click(2)  -- default argument
      t.eq(w.clicks, 3)
      w:SetParent(n)  -- a Widget where a Node is expected
      t.eq(w.parent, n)
      t.eq(Calc.SumChildren(n), 3)  -- const Node&
      local kids = n.children
      t.eq(#kids, 1)
      t.eq(kids[1].clicks, 3, "children come back as their own class")
      t.eq(rawequal(kids[1], w), true, "one handle per object")
      t.eq(rawequal(n:Find(1), w), true)
      t.eq(rawequal(n:Find("w"), w), true)
      t.eq(n:Find(2), nil)
      t.eq(n:Find("x"), nil)
      t.eq(tostring(w), "w (Sample.Widget)")
      Node.Destroy(w); Node.Destroy(n)
    end},
    {"a base is not a derived class", function()
      local n = Node.Create("n")
      t.raisesMatch(function() Widget.Click(n, 1) end,
        "calling 'Sample.Widget.Click' on bad self %(Sample.Widget expected, got Sample.Node%)$")
      t.raisesMatch(function() Node.Describe(5) end,
        "calling 'Sample.Node.Describe' on bad self %(Sample.Node expected, got number%)$")
      t.raisesMatch(function() Calc.SumChildren(Sample.Vec2()) end,
        "bad argument #1 to 'Sample.Calc.SumChildren' %(Sample.Node expected, got Sample.Vec2%)$")
      Node.Destroy(n)
    end},
    {"a held handle of a destroyed object answers the null test, fresh reads give nil", function()
      local a, b = Node.Create("a"), Node.Create("b")
      a.buddy = b
      b:SetParent(a)
      t.eq(a.buddy, b)
      Node.Destroy(b)
      t.eq(b:IsNull(), true)
      t.eq(a:IsNull(), false)
      t.eq(a.buddy, nil, "a weak field")
      t.eq(a:Find(1), nil)
      t.eq(#a.children, 0)
      -- members behave as on a missing object
      t.eq(b.value, 0)
      t.eq(b.name, "")
      t.eq(b:Describe(), "")
      t.eq(b.parent, nil)
      b.value = 5
      b:SetParent(a)
      t.eq(#a.children, 0)
      t.eq(tostring(b), "null")
      t.eq(Node.Same(b, nil), true, "passes as null")
      t.raisesMatch(function() Calc.SumChildren(b) end,
        "bad argument #1 to 'Sample.Calc.SumChildren' %(Sample.Node expected, got destroyed Sample.Node%)$")
      Node.Destroy(a)
    end},
    {"an object destroyed but not yet freed reads nil as well", function()
      local a, c = Node.Create("a"), Node.Create("c")
      c:SetParent(a)
      local held = a:Find(1)
      c:Kill()
      t.eq(a:Find(1), nil)
      t.eq(held:IsNull(), true)
      Node.FreeKilled()
      Node.Destroy(a)
    end},
    {"unknown members read nil and cannot be written", function()
      local n = Node.Create("n")
      t.eq(n.nope, nil)
      t.raisesMatch(function() n.nope = 1 end, "^objects.lua:%d+: 'Sample.Node' has no member 'nope'$")
      t.raisesMatch(function() n.name = "x" end, "^objects.lua:%d+: 'Sample.Node.name' is read%-only$")
      n.parent = nil  -- a property with a setter
      Node.Destroy(n)
    end},
    {"live objects are counted on the C++ side", function()
      local before = Node.liveCount
      local n = Node.Create("n")
      t.eq(Node.liveCount, before + 1)
      Node.Destroy(n)
      t.eq(Node.liveCount, before)
    end},
  })
end
