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
    {"fromVarint64 accumulates seven bits a byte", function()
      -- 300 = ac 02; the first byte may come signed, as bunpack('c') reads it
      for _, first in ipairs({0xac, -84}) do
        local more, acc = bp.fromVarint64(first, 0, ln.new(0))
        t.eq(more, true); t.eq(tostring(acc), "44")
        more, acc = bp.fromVarint64(0x02, 7, acc)
        t.eq(more, false); t.eq(tostring(acc), "300")
      end
      local acc, shift, more = ln.new(0), 0, true
      for b in ("ffffffffffffffffff01"):gmatch("..") do
        more, acc = bp.fromVarint64(tonumber(b, 16), shift, acc)
        shift = shift + 7
      end
      t.eq(more, false); t.eq(tostring(acc), "-1")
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
