-- Script functions as C++ callbacks.
local t = require("harness")

function main()
  t.run({
    {"a listener added, then removed by the same function", function()
      local e = Sample.Deep.Events()
      local got = {}
      local f = function(v) got[#got + 1] = v end
      local g = function(v) got[#got + 1] = -v end
      e:AddListener(f)
      e:AddListener(g)
      e:Fire(1)
      t.eq(table.concat(got, ","), "1,-1")
      t.eq(e:RemoveListener(function(v) got[#got + 1] = v end), false, "an equal-looking function is another one")
      t.eq(e:RemoveListener(f), true)
      t.eq(e:RemoveListener(f), false)
      e:Fire(2)
      t.eq(table.concat(got, ","), "1,-1,-2")
      t.eq(e.Count, 1)
    end},
    {"a stored callback gives its result and reads back as the same function", function()
      local e = Sample.Deep.Events()
      t.eq(e:Combine(1, 2), -1)
      local mul = function(a, b) return a * b end
      e.combine = mul
      t.eq(e:Combine(6, 7), 42)
      t.eq(rawequal(e.combine, mul), true)
      e.combine = nil
      t.eq(e.combine, nil)
      t.eq(e:Combine(6, 7), -1)
    end},
    {"callbacks may call back into C++", function()
      local e = Sample.Deep.Events()
      local total = 0
      e:AddListener(function(v)
        if v > 0 then e:Fire(v - 1) end
        total = total + v
      end)
      e:Fire(3)
      t.eq(total, 6)
    end},
  })
end
