-- The Thrift support modules, against hand-computed bytes.
local t = require("harness")
local bp = require("libluabpack")
local bw = require("libluabitwise")
local ln = require("liblualongnumber")

local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

function main()
  t.run({
    {"the modules are also globals", function()
      t.eq(libluabpack, bp); t.eq(libluabitwise, bw); t.eq(liblualongnumber, ln)
    end},
    {"bpack writes big-endian bytes and bunpack reads them back", function()
      for _, c in ipairs({
        {"c", -1, "ff", -1}, {"c", 127, "7f", 127}, {"c", 200, "c8", -56}, {"C", 255, "ff", 255},
        {"C", -1, "ff", 255}, {"s", -2, "fffe", -2}, {"S", 0x1234, "1234", 0x1234}, {"S", -1, "ffff", 65535},
        {"i", 1, "00000001", 1}, {"i", -1, "ffffffff", -1}, {"i", 0x01020304, "01020304", 0x01020304},
        {"i", 0xffffffff, "ffffffff", -1}, {"d", 1.0, "3ff0000000000000", 1.0},
        {"d", -2.5, "c004000000000000", -2.5}, {"d", 0.1, "3fb999999999999a", 0.1},
      }) do
        local fmt, value, bytes, back = c[1], c[2], c[3], c[4]
        local packed = bp.bpack(fmt, value)
        t.eq(hex(packed), bytes, "bpack " .. fmt .. " " .. tostring(value))
        t.eq(bp.bunpack(fmt, packed), back, "bunpack " .. fmt .. " " .. bytes)
      end
    end},
    {"64-bit values travel as longnumbers", function()
      for _, c in ipairs({
        {"-2", "fffffffffffffffe"}, {"72623859790382856", "0102030405060708"},
        {"9223372036854775807", "7fffffffffffffff"}, {"-9223372036854775808", "8000000000000000"},
      }) do
        local packed = bp.bpack("l", ln.new(c[1]))
        t.eq(hex(packed), c[2], "bpack l " .. c[1])
        t.eq(tostring(bp.bunpack("l", packed)), c[1], "bunpack l " .. c[2])
      end
      t.eq(hex(bp.bpack("l", 258)), "0000000000000102", "plain numbers pack too")
      t.eq(bp.bunpack("i", "\0\0\1\0extra"), 256, "extra bytes are ignored")
    end},
    {"bad formats and short input are errors", function()
      t.raisesMatch(function() bp.bpack("x", 1) end, "unknown format 'x'")
      t.raisesMatch(function() bp.bunpack("i", "\1\2") end, "4 bytes needed, got 2")
      t.raisesMatch(function() bp.bpack("i", "abc") end, "number expected, got string")
    end},
    {"zigzag", function()
      for _, c in ipairs({{0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2147483647, 4294967294}, {-2147483648, 4294967295}}) do
        t.eq(bp.i32ToZigzag(c[1]), c[2], "i32ToZigzag " .. c[1])
        t.eq(bp.zigzagToI32(c[2]), c[1], "zigzagToI32 " .. c[2])
      end
      for _, c in ipairs({{"0", "0"}, {"-1", "1"}, {"1", "2"}, {"-9223372036854775808", "-1"},
                          {"9223372036854775807", "-2"}}) do
        t.eq(tostring(bp.i64ToZigzag(ln.new(c[1]))), c[2], "i64ToZigzag " .. c[1])
        t.eq(tostring(bp.zigzagToI64(ln.new(c[2]))), c[1], "zigzagToI64 " .. c[2])
      end
    end},
    {"varints", function()
      for _, c in ipairs({{0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {-1, "ffffffff0f"}}) do
        t.eq(hex(bp.toVarint32(c[1])), c[2], "toVarint32 " .. c[1])
      end
      t.eq(hex(bp.toVarint64(ln.new("300"))), "ac02")
      t.eq(hex(bp.toVarint64(ln.new("-1"))), "ffffffffffffffffff01")
      t.eq(hex(bp.toVarint64(ln.new("9223372036854775807"))), "ffffffffffffffff7f")
    end},
    {"a compact varint reader loop gets back what toVarint64(i64ToZigzag(x)) wrote", function()
      -- The reader's loop: signed bytes in, the accumulator fed back, stop when the flag is 0.
      local function readVarint64(bytes)
        local acc, shift, i = ln.new(0), 0, 0
        while true do
          i = i + 1
          if i > #bytes then error("ran out of bytes") end
          local flag
          flag, acc = bp.fromVarint64(bp.bunpack("c", bytes:sub(i, i)), shift, acc)
          shift = shift + 7
          if flag == 0 then break end
          t.eq(flag, 1, "flag while more bytes follow")
        end
        return acc, i
      end
      for _, c in ipairs({
        {"0", "00"}, {"1", "02"}, {"-1", "01"}, {"9007199254740993", "8280808080808020"},
        {"9223372036854775807", "feffffffffffffffff01"}, {"-9223372036854775808", "ffffffffffffffffff01"},
      }) do
        local bytes = bp.toVarint64(bp.i64ToZigzag(ln.new(c[1])))
        t.eq(hex(bytes), c[2], "written " .. c[1])
        local value, used = readVarint64(bytes .. "\127")
        t.eq(tostring(value), c[1], "read back " .. c[1])
        t.eq(used, #bytes, "bytes used for " .. c[1])
      end
      -- unsigned bytes (as bunpack('C') gives them) read the same
      local flag, acc = bp.fromVarint64(0xac, 0, ln.new(0))
      t.eq(flag, 1); t.eq(tostring(acc), "44")
      flag, acc = bp.fromVarint64(0x02, 7, acc)
      t.eq(flag, 0); t.eq(tostring(acc), "150", "300 zigzag-decoded")
    end},
    {"'I' packs and reads unsigned 32-bit big-endian", function()
      for _, c in ipairs({{0, "00000000"}, {1, "00000001"}, {2147483648, "80000000"},
                          {4294967295, "ffffffff"}}) do
        local packed = bp.bpack("I", c[1])
        t.eq(hex(packed), c[2], "bpack I " .. c[1])
        t.eq(bp.bunpack("I", packed), c[1], "bunpack I " .. c[2])
        t.eq(math.type(bp.bunpack("I", packed)), "integer")
      end
      t.eq(bp.bunpack("i", bp.bpack("I", 4294967295)), -1, "'i' still reads signed")
    end},
    {"unsigned 32-bit bitwise forms", function()
      for _, v in ipairs({0, 1, 2147483648, 4294967295}) do
        t.eq(bw.buand(v, 0xffffffff), v, "buand " .. v)
        t.eq(bw.buor(v, 0), v, "buor " .. v)
        t.eq(bw.ushiftl(v, 0), v, "ushiftl " .. v)
        t.eq(bw.ushiftr(v, 0), v, "ushiftr " .. v)
      end
      for _, c in ipairs({
        {bw.buand(2147483648, 4294967295), 2147483648}, {bw.buand(-1, 4294967295), 4294967295},
        {bw.buor(2147483648, 1), 2147483649}, {bw.buor(4294967295, 0x10), 4294967295},
        {bw.ushiftl(1, 31), 2147483648}, {bw.ushiftl(4294967295, 1), 4294967294},
        {bw.ushiftl(2147483648, 1), 0}, {bw.ushiftl(1, 32), 0}, {bw.ushiftr(4294967295, 31), 1},
        {bw.ushiftr(2147483648, 31), 1}, {bw.ushiftr(-1, 0), 4294967295}, {bw.ushiftr(1, -1), 0},
      }) do
        t.eq(c[1], c[2])
      end
    end},
    {"longnumbers compare with plain numbers exactly", function()
      local max, min = ln.new("9223372036854775807"), ln.new("-9223372036854775808")
      local p53 = ln.new("9007199254740992")
      local nan = 0 / 0
      for i, c in ipairs({
        {ln.new("9007199254740993") > 2.0 ^ 53, true}, {p53 > 2.0 ^ 53, false}, {p53 >= 2.0 ^ 53, true},
        {2.0 ^ 53 < ln.new("9007199254740993"), true}, {ln.new("9007199254740993") <= 2.0 ^ 53, false},
        {max < 2.0 ^ 63, true}, {max <= 2.0 ^ 63, true}, {2.0 ^ 63 > max, true}, {max >= 2.0 ^ 63, false},
        {min <= -2.0 ^ 63, true}, {min < -2.0 ^ 63, false}, {min > -2.0 ^ 64, true},
        {max < math.huge, true}, {min > -math.huge, true}, {max > math.huge, false},
        {ln.new(3) < 3.5, true}, {ln.new(-3) < -3.5, false}, {ln.new(-4) < -3.5, true},
        {ln.new(3) <= 3.0, true}, {ln.new(3) < 3.0, false}, {ln.new(3) < 4, true},
        {ln.new(0) < nan, false}, {ln.new(0) <= nan, false}, {ln.new(0) > nan, false},
        {ln.new(0) >= nan, false}, {nan < max, false}, {nan <= min, false}, {ln.new(0) == nan, false},
      }) do
        t.eq(c[1], c[2], "comparison " .. i)
      end
    end},
    {"type errors say what was given", function()
      for _, c in ipairs({
        {function() bp.bpack("i", 0 / 0) end, "integer expected, got NaN"},
        {function() bp.toVarint64(-math.huge) end, "integer expected, got %-inf"},
        {function() bw.band(math.huge, 1) end, "integer expected, got inf"},
        {function() bw.ushiftr(1, 0 / 0) end, "integer expected, got NaN"},
        {function() bp.bpack("l", 1e30) end, "integer expected, got 1e%+30 %(beyond 64 bits%)"},
        {function() bp.fromVarint64(1, 0, "x") end, "number expected, got string"},
        {function() return ln.new(1) + 0 / 0 end, "bad operand to '%+' %(integer expected, got NaN%)"},
        {function() return ln.new(1) < {} end, "bad operand to '<' %(number expected, got table%)"},
        {function() ln.new(math.huge) end, "integer expected, got inf"},
      }) do
        t.raisesMatch(c[1], c[2])
      end
    end},
    {"packMesgType", function()
      t.eq(bp.packMesgType(1, 0x1f, 1, 5, 0xe0), 0x21)
      t.eq(bp.packMesgType(1, 0x1f, 4, 5, 0xe0), 0x81)
      t.eq(bp.packMesgType(0x22, 0x1f, 0xff, 5, 0xe0), 0xe2)
    end},
    {"32-bit bitwise operations", function()
      for _, c in ipairs({
        {bw.band(0xf0, 0x3c), 0x30}, {bw.bor(1, 2), 3}, {bw.bxor(0xff, 0x0f), 0xf0}, {bw.bnot(0), -1},
        {bw.bnot(-1), 0}, {bw.band(0xffffffff, 0xff), 0xff}, {bw.band(-1, 0x7fffffff), 0x7fffffff},
        {bw.bor(0x80000000, 0), -2147483648}, {bw.shiftl(1, 31), -2147483648}, {bw.shiftl(3, 4), 48},
        {bw.shiftl(1, 32), 0}, {bw.shiftr(-1, 28), 15}, {bw.shiftr(-1, 0), -1}, {bw.shiftr(256, 4), 16},
        {bw.shiftr(1, -1), 0}, {bw.band(7.9, 3), 3},
      }) do
        t.eq(c[1], c[2])
      end
      t.raisesMatch(function() bw.band("x", 1) end, "number expected, got string")
    end},
    {"longnumber arithmetic, comparison and text", function()
      local big = ln.new("9007199254740993")  -- 2^53 + 1: no double holds it
      t.eq(tostring(big + 1), "9007199254740994")
      t.eq(tostring(1 + big), "9007199254740994")
      t.eq(tostring(big * 2), "18014398509481986")
      t.eq(tostring(-big), "-9007199254740993")
      t.eq(tostring(big - big), "0")
      t.eq(tostring(5 - ln.new(7)), "-2")
      t.eq(tostring(ln.new(10) / 3), "3")
      t.eq(tostring(ln.new(-7) / 2), "-3")
      t.eq(tostring(ln.new(-7) // 2), "-4")
      t.eq(tostring(ln.new(-7) % 3), "-1")
      t.eq(tostring(ln.new("9223372036854775807") + 1), "-9223372036854775808")
      t.eq(tostring(ln.new(3.9)), "3")
      t.eq(tostring(ln.new(ln.new(12))), "12")
      t.eq(tostring(ln.new()), "0")
      t.eq(ln.new(3) < 4, true); t.eq(ln.new(3) < 3.5, true); t.eq(4 <= ln.new(3), false)
      t.eq(ln.new(5) == ln.new(5), true); t.eq(ln.new(5) == ln.new(6), false)
      t.eq(ln.new(5) <= ln.new(5), true)
      t.raisesMatch(function() return ln.new(1) / 0 end, "division by zero")
      t.raisesMatch(function() return ln.new(1) % ln.new(0) end, "division by zero")
      t.raisesMatch(function() ln.new("12abc") end, "invalid number '12abc'")
      t.raisesMatch(function() ln.new("99999999999999999999") end, "invalid number")
      t.raisesMatch(function() ln.new({}) end, "number or string expected, got table")
      t.raisesMatch(function() return ln.new(1) + {} end, "bad operand to '%+' %(number expected, got table%)")
    end},
  })
end
