// Writes the starting inputs of every fuzz target, at build time: bundles and plug-in files made by
// velqo-pack, and the test fixtures (keys, gzip files, archives) in each target's input form.
//   make_seeds SOURCE_DIR VELQO_PACK OUT_DIR
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_compress.h"
#include "core/game_security.h"
#include "engine/content/texture.h"
#include "fuzz/fuzz_support.h"
#include "net/codec.h"
#include "net/kcp_core.h"

namespace fs = std::filesystem;

namespace {

// Builds each seed in memory, from literals, fixtures or the output of the real codecs, and writes
// it to a directory named after its target. Seed depends on this path, so main sets it before
// anything else is written. Bundles and plug-in files take a longer way: their sources go to a
// work directory, the pack tool runs on them as a child process, and its results are read back as
// seeds. A failed tool run ends the program with 1, and the work directory goes away only at a
// successful end.
fs::path out;

// Makes the missing parent directories first, so a target needs no setup of its own. The stream is
// a temporary that closes at the end of its statement, so the file is complete before the pack
// tool opens it.
void Write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// Copies by range and not as a C string, so zero bytes in binary output survive.
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
// A name is unique only within its target: a second seed with the same target and name replaces
// the first.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  Write(out / target / name, bytes);
}

// Builds a whole 52-byte PCM file: 12 bytes of RIFF header, 24 of format chunk, 8 of data header
// and 8 of samples. The RIFF size leaves out its own first 8 bytes, hence 36 + 8 = 44. Other seeds
// patch this result by fixed offsets, so its layout must not shift.
std::string Wav() {
  std::string b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b += "RIFF";
  put(36 + 8, 4);
  b += "WAVEfmt ";
  // Format chunk of 16 bytes: PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame, 16
  // bits a sample. The byte rate has to stay 8000 * 2.
  put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
  b += "data";
  // Eight bytes of data make four samples. Since put writes the low byte first, 0x01000200 is
  // stored as 00 02 00 01, which reads as the samples 512 and 256.
  put(8, 4), put(0x01000200, 4), put(0x03000400, 4);
  return b;
}

// The command goes through the shell, so callers put paths in single quotes to keep spaces intact.
// The result is the raw status of std::system, good only for a test against zero.
int Run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  if (rc != 0) std::cerr << "make_seeds: failed: " << cmd << "\n";
  return rc;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when the pack tool fails and 0 at the end.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_seeds SOURCE_DIR VELQO_PACK OUT_DIR\n";
    return 2;
  }
  const fs::path source = argv[1], pack = argv[2];
  out = argv[3];
  const fs::path fixtures = source / "tests/core/fixtures";
  const fs::path keys = source / "examples/keys";
  auto fixture = [&](const char* name) { return velqo::fuzz::ReadFile(fixtures / name); };
  const fs::path work = out / "work";
  // An earlier run that stopped on a tool failure leaves its work directory behind, so it is
  // cleared before use.
  fs::remove_all(work);
  fs::create_directories(work);

  // ---- curve assets ----
  Seed("ease_curve", "keys",
       R"({"curve": {"keys": [{"time": 0, "value": 0, "inTangent": 0, "outTangent": 2}, [1, 1, 0, 0]]}})");
  // The curve is a bare array here, without the keys object, and its last two entries both start
  // with 0.5.
  Seed("ease_curve", "bare", R"({"curve": [[0, 1, 0, 0], [0.5, 3, 1, -1], [0.5, 2, 0, 0]]})");

  // ---- palettes ----
  Seed("palette", "two", R"({"_keys": ["red", "green"], "_colors": [{"r": 1, "g": 0, "b": 0, "a": 1},
    {"r": 0, "g": 1, "b": 0, "a": 1}]})");
  // The key x appears twice with different colours, and the channels include 2 and -1, outside the
  // usual 0 to 1.
  Seed("palette", "repeated", R"({"_keys": ["x", "y", "x"], "_colors": [{"r": 0.3, "g": 0.5, "b": 2, "a": 1},
    {"r": -1, "g": 0.998, "b": 0, "a": 0}, {"r": 0.002, "g": 1, "b": 1, "a": 1}]})");
  // One key and no colours, so the two lists differ in length.
  Seed("palette", "uneven", R"({"_keys": ["a"], "_colors": []})");

  // ---- tween presets ----
  Seed("tween_preset", "calls", R"({"tweenData": {"_duration": 2, "_mode": 1, "_delay": 0.1, "_timeScale": 2,
    "_ease": {"codeImplements": true, "funcLongName": "VelqoGame/UAnimation.EaseFunc/EaseOutBack"},
    "_actions": [{"_typename": "UAnimation.MoveTo, VelqoGame", "_funcs": [
      {"_funcName": "To", "_params": [{"_typename": "engine.Vector3, VelqoEngine", "_json": "{\"x\": 1}"}]},
      {"_funcName": "EaseOnly", "_params": [{"_typename": "float32, VelqoCore", "_json": "1"}]}]},
      {"_typename": "UAnimation.RectTransformSize", "_funcs": [{"_funcName": "SetResctriction",
        "_params": [{"_typename": "UAnimation.RectTransformSize+Restriction, VelqoGame", "_json": "2"}]}]},
      {"_typename": "System.IO.File, mscorlib", "_funcs": [{"_funcName": "Delete", "_params": []}]}],
    "_events": [{"_time": 0.5, "_eventName": "hit"}]}})");

  // ---- templates ----
  const std::string templates[] = {
      R"({"name": "Root", "id": "root", "tag": "Player", "layer": 5,
          "transform": {"position": [1, 2, 3], "euler": {"z": 90}, "scale": {"x": 2}},
          "components": [{"type": "GameLoop", "id": "loop", "fields": {"timeScale": 2}}],
          "children": [{"name": "Child", "id": 7, "active": false, "children": [{"name": "Leaf"}]}]})",
      R"({"components": [{"type": "VQDebug", "enabled": false}], "children": [{"id": "a"}, {"id": "a"}]})",
      R"({"name": "Deep", "children": [{"children": [{"children": [{"name": "x", "layer": 1e30}]}]}]})",
      R"({"name": "Panel", "id": "p", "components": [{"type": "CacheObject", "fields": {
          "_cacheMode": 2, "_cacheObject": {"_cacheId": 500, "_cacheName": "Panel"},
          "_cacheItems": [{"_component": {"ref": "c"}, "_cacheId": 41}, {"_component": {"ref": "l", "type": "LuaDeferredCall"},
                           "_cacheName": "SceneEntity", "_forceRegist": true}, {"_bad": [1]}]}}],
          "children": [{"name": "L", "id": "l", "components": [{"type": "LuaDeferredCall", "id": "c"}]}]})",
      R"({"components": [{"type": "CacheObject", "fields": {"_cacheItems": [{"_component": {"asset": "a.png", "type": "Sprite"}},
          {"_component": {"asset": "b", "kind": 1}}, {"_component": {"ref": 1, "type": [[1]]}}]}}]})",
      R"({"name": "Sel", "id": "s", "components": [{"type": "ActionSelector", "fields": {"defaultActionIndex": 1,
          "_wayList": {"_actionWays": [{"name": "a", "isNeedWaitOrCancel": false, "_paramList": ["P", ""],
            "_actions": [{"type": "UIPageShowAction", "fields": {"showType": 2}}, null, {"type": "Nope"},
              {"type": "UIAssemblyLoadAction", "fields": {"uiassembly": {"_guid": "g"},
                "onCompleteAction": {"type": "UIPageBackAction", "fields": {}}}}],
            "onStartPlay": [{"target": {"ref": "s"}, "type": "ActionSelector", "method": "SelectDefault"}]},
            null, {"name": "b", "_actions": {"type": "SceneBackAction"}}]}}},
        {"type": "SceneConnectionObject", "fields": {"sceneName": "S", "uiScene": null}}]})",
  };
  // The names follow the array order, t0 onward. The first two templates also go into the bundles
  // below, so a change to them alters those seeds too.
  for (size_t i = 0; i < std::size(templates); ++i) Seed("template", "t" + std::to_string(i), templates[i]);

  // ---- bundles ----
  engine::Image img;
  img.width = img.height = 2;
  // Four RGBA pixels of 4 bytes each, 2 * 2 * 4 = 16 in all: red, green, blue and a
  // half-transparent white. The count has to match the width and height set above.
  img.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  Write(work / "tiny.png", Text(engine::image_codec::EncodePNG(img)));
  Write(work / "tiny.wav", Wav());
  Write(work / "tiny.lua", "return {answer = 42}\n");
  // The asset files named here were written to the work directory just above, so they exist before
  // the tool runs. The first bundle is uncompressed and mixes asset types; the second asks for
  // compression and holds 300 equal characters, which shrink well. The templates are spliced in as
  // raw JSON, so they must be valid JSON themselves.
  Write(work / "content.json", R"({
    "bundles": [
      {"name": "plain", "assets": [
        {"path": "a.txt", "type": "text", "text": "hello"},
        {"path": "b.json", "type": "text", "json": {"k": [1, 2]}},
        {"path": "set.asset", "type": "settings", "class": "GameBuildSetting", "json": {"_appVersion": "1.0.0.0"}},
        {"path": "t.prefab", "type": "template", "json": )" +
                                   templates[0] + R"(},
        {"path": "img.png", "type": "texture", "file": "tiny.png"},
        {"path": "spr.png", "type": "sprite", "file": "tiny.png", "rect": [0, 0, 1, 1], "pivot": [0, 0]},
        {"path": "s.wav", "type": "audio", "file": "tiny.wav"},
        {"path": "v.mp4", "type": "video", "file": "tiny.lua", "width": 4, "height": 4, "frameCount": 10, "frameRate": 30}]},
      {"name": "packed", "compress": true, "assets": [
        {"path": "long.txt", "type": "text", "text": ")" +
                                   std::string(300, 'x') + R"("},
        {"path": "t.prefab", "type": "template", "json": )" +
                                   templates[1] + R"(},
        {"path": "code.lua.bytes", "type": "plugin", "file": "tiny.lua", "gzip": true}]}],
    "manifests": [{"name": "Main", "bundles": ["plain", "packed"]}]})");
  // Begins with a space so that it can be appended to either command, bundles or plugin.
  const std::string signKeys = " --rsa-key '" + (keys / "development-plugin-private.pem").string() +
                               "' --aes-key-file '" + (keys / "development-lua-key.txt").string() + "'";
  // Only standard output is dropped; the tool's error messages still reach the build log.
  if (Run("'" + pack.string() + "' bundles '" + (work / "content.json").string() + "' '" +
          (work / "bundles").string() + "'" + signKeys + " >/dev/null") != 0)
    return 1;
  // The manifest's output, Main, is a seed of the bundle target as well.
  for (const char* name : {"plain", "packed", "Main"})
    Seed("bundle", name, velqo::fuzz::ReadFile(work / "bundles" / name));

  // ---- plug-in files ----
  Seed("plugin_file", "fixture", fixture("plugin_main.lua.bytes"));
  // An empty option gives the file plugin and --gzip gives plugin_gz; the test on the first
  // character of the option tells them apart. The file names double as seed names, so they must
  // differ.
  for (const char* gzip : {"", " --gzip"}) {
    const fs::path file = work / (std::string("plugin") + (*gzip ? "_gz" : ""));
    if (Run("'" + pack.string() + "' plugin" + gzip + signKeys + " '" + (work / "tiny.lua").string() + "' '" +
            file.string() + "'") != 0)
      return 1;
    Seed("plugin_file", file.filename().string(), velqo::fuzz::ReadFile(file));
  }
  // Signed here by the target: "\x01\x01" then the chunk (enciphered by the target), gzip or not.
  const std::string lua = "return {answer = 42}\n";
  Seed("plugin_file", "signed_plain", std::string("\x01\x01") + lua);
  Seed("plugin_file", "signed_gzip",
       std::string("\x01\x01") + Text(GameCompress::Compress(velqo::fuzz::Bytes(lua), false)));

  // ---- version package ----
  Seed("version_package", "package", R"({"Name": "p", "Guid": "g", "Manifests": [
    {"Name": "Content", "Size": 132, "Md5": "00112233445566778899aabbccddeeff", "Urls": ["http://a/Content"],
     "Resources": [{"Name": "ui", "Size": 10, "Hash": "ffeeddccbbaa99887766554433221100", "Urls": ["http://a/ui"]},
                   {"Name": "data", "Hash": "0123456789abcdef0123456789abcdef"}]},
    {"Name": "LuaPlugins", "Resources": []}]})");
  // One size is a text and the other, 3000000000, is above the signed 32-bit maximum of
  // 2147483647.
  Seed("version_package", "sizes",
       R"({"Manifests": [{"Name": "M", "Size": "132", "Resources": [{"Name": "a", "Size": 3000000000}]}]})");

  // ---- on-demand bundle list ----
  Seed("async_res", "list", R"([{"bundleName": "Assets/Game/a", "manifestName": "M", "size": 3,
    "hash": "00112233445566778899aabbccddeeff", "loadSource": "Package", "urls": ["http://a/x"], "extra": 1},
    {"bundleName": "b", "size": null}])");
  // The same bundle name twice, for the handling of duplicates.
  Seed("async_res", "repeated", R"([{"bundleName": "a"}, {"bundleName": "a"}])");

  // ---- DER keys: mode byte (even public, odd private), signature piece, DER bytes ----
  auto der = [&](const char* name) { return Text(GameSecurity::FromBase64(fixture(name))); };
  // Its length is stored in a single byte, so it must not pass 255. A 1024-bit RSA signature has
  // 128 bytes and fits; a 2048-bit one has 256, which would wrap to 0.
  const std::string sig = Text(GameSecurity::FromBase64(fixture("sign_payload.rsa1024.sig.b64")));
  for (const char* name : {"rsa1024_public_spki.b64", "rsa2048_public_spki.b64", "rsa1024_public_pkcs1.b64"})
    Seed("der_keys", name, std::string(1, '\0') + static_cast<char>(sig.size()) + sig + der(name));
  // A private key needs no signature here, so the piece has length 0 and the DER bytes follow at
  // once.
  for (const char* name : {"rsa1024_private_pkcs1.b64", "rsa1024_private_pkcs8.b64"})
    Seed("der_keys", name, std::string(1, '\1') + std::string(1, '\0') + der(name));

  // ---- decompress ----
  for (const char* name :
       {"text.gz", "two_members.gz", "text_named.gz", "text.velqo.gz", "text.ext.gz", "archive.zip"})
    Seed("decompress", name, fixture(name));
  {
    // Two records, gzip and plain, as MultiDeCompress reads them.
    const std::string gz = Text(GameCompress::Compress(velqo::fuzz::Bytes(std::string_view("first")), false));
    // Each record is a 4-byte little-endian length and then its bytes: "second" is stored as 06 00
    // 00 00 and six characters.
    std::string records;
    for (const std::string& r : {gz, std::string("second")}) {
      const uint32_t n = static_cast<uint32_t>(r.size());
      for (int i = 0; i < 4; ++i) records += static_cast<char>(n >> (8 * i));
      records += r;
    }
    Seed("decompress", "records", records);
  }

  // ---- format: argument count, texts, kinds, number, then the format text ----
  const std::string formats[] = {"{0} and {1,-8}|{2,5}:{3:0.00}", "{{{0,12:00}}} {1:.0} {0,-3}",
                                 "x{0,999999}y", "{0:000.000}{1}{1}{1}"};
  // The number is built with an explicit length of 8, because a plain literal would end at its
  // first zero byte. The texts carry their lengths, 3 for "one" and 5 for "three", which have to
  // change along with them.
  for (size_t i = 0; i < std::size(formats); ++i)
    Seed("format", "f" + std::to_string(i),
         std::string("\x02\x03one\x05three\x9c") + std::string("\0\0\0\0\0\0\x30\x39", 8) + formats[i]);

  // ---- Lua modules: any bytes make a program ----
  Seed("lua_modules", "calls", std::string("\x00\x05\x02\x03\x01\x01\x02\x0a\x04\x81\x7f\x00", 12));
  // The first byte, 4 modulo 5, picks the varint loop of the Lua driver. That loop subtracts 128
  // from each byte, so 0xff arrives as 127 and 0x7f as -1.
  Seed("lua_modules", "varint", std::string("\x04\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x03\x05", 12));
  std::string program;  // a longer program from a fixed generator
  // A linear congruential generator in uint32_t, where overflow wraps by definition, so each build
  // gets the same 1024 bytes. Bits 16 to 23 are taken because the low bits of such a generator
  // repeat quickly. The first step from 12345 gives the byte 0xDC. The length stays below the 4096
  // bytes at which the Lua target turns inputs away.
  for (uint32_t x = 12345; program.size() < 1024;) {
    x = x * 1103515245u + 12345u;
    program += static_cast<char>(x >> 16);
  }
  Seed("lua_modules", "program", program);

  // ---- account server replies: selector, then the body (4: a limits text, 5: a birth date) ----
  const std::string limits =
      R"({"holidays": ["0101", "1001"], "unholidays": ["0928"], "payLimit815": 5000, "payLimit1617": 10000,
          "payMonthLimit815": 20000, "payMonthLimit1617": 40000, "avaliableTimeStart": 72000,
          "avaliableTimeEnd": 75600, "dayOfWeek": "5|6|7", "descOfLimit": ""})";
  // Selectors are built with the count and character constructor, since a literal that starts with
  // a zero byte would come out empty. In the reply for selector 3 the limits are a JSON text
  // inside JSON, and dump escapes their quotes. Of the birth dates, 20080229 is a real leap day
  // while 20100230 does not exist.
  const std::string replies[] = {
      std::string(1, '\0') + R"({"errcode": 3, "errmsg": "appkeyerror", "timestamp": 0})",
      std::string(1, '\1') +
          R"({"errcode": 1, "errmsg": "", "timestamp": 1700000000, "result": {"vqId": "vq10001",
          "idType": "phone", "idValue": "13800138000", "createAt": 1700000000000, "realNameId": "",
          "sign": "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}})",
      std::string(1, '\2') + R"({"errcode": 1, "errmsg": "", "timestamp": 1700000000,
          "result": {"birth": "20100228", "realNameId": "rn0123456789ab"}})",
      std::string(1, '\3') + nlohmann::json{{"errcode", 1},
                                            {"errmsg", ""},
                                            {"timestamp", 1700000000},
                                            {"result",
                                             {{"vqId", "vq10001"},
                                              {"realNameId", "rn0123456789ab"},
                                              {"birth", "20080229"},
                                              {"guestOnlineSeconds", 120},
                                              {"guestOnlineSecondsExpiredTime", 1700086400},
                                              {"onlineSeconds", 3600},
                                              {"totalPaidMonth", 600},
                                              {"onlineSecondsExpiredTime", 1700086400},
                                              {"totalPaidMonthExpiredTime", 1701360000},
                                              {"pi", "pi-1"}}},
                                            {"msg", limits}}
                                 .dump(),
      std::string(1, '\4') + limits,
      std::string(1, '\5') + "20100228",
      std::string(1, '\5') + "20100230",
  };
  for (size_t i = 0; i < std::size(replies); ++i)
    Seed("account_replies", "r" + std::to_string(i), replies[i]);

  // ---- WeChat web login replies (selector 0 token, 1 check, 2 user info) and weekday texts (3) ----
  const std::string wechat[] = {
      std::string(1, '\0') +
          R"({"access_token":"at-1","expires_in":7200,"refresh_token":"rt-1","openid":"o-1","scope":"snsapi_userinfo"})",
      std::string(1, '\0') + R"({"errcode":40029,"errmsg":"invalid code"})",
      std::string(1, '\1') + R"({"errcode":0,"errmsg":"ok"})",
      std::string(1, '\1') + R"({"errcode":42001,"errmsg":"access_token expired"})",
      std::string(1, '\2') +
          R"({"openid":"o-1","nickname":"微信用户","sex":1,"headimgurl":"https://img/h.png"})",
      std::string(1, '\3') + "5|6|7",
      std::string(1, '\3') + "-1|x|07|3",
  };
  // The last weekday text mixes a negative number, a letter and a zero-padded number with a plain
  // 3.
  for (size_t i = 0; i < std::size(wechat); ++i) Seed("wechat_replies", "w" + std::to_string(i), wechat[i]);

  // ---- stored accounts: flags (1: save and read again), current account, NUL, history ----
  const std::string account =
      R"({"_vqId": "vq7", "_loginType": 3, "_idValue": "13700137000", "_realNameId": "", "_displayName": "13700137000",
          "_code": "135790", "_sign": "clear-sign-77", "_userExtraData": {"birth": "20100228", "onlineSeconds": 60}})";
  // The sign has the enc1: prefix here, while the account above holds a plain one, so the history
  // seed covers both forms.
  const std::string sealed = R"({"_vqId": "vq8", "_loginType": 1, "_idValue": "oQQ-8", "_code": "",
      "_sign": "enc1:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIj"})";
  // No NUL follows the account, so this input has no history part.
  Seed("stored_accounts", "current", std::string("\x01") + account);
  // The history repeats the current account and adds two odd entries: a bare number, and an object
  // whose login type is a text where the others have a number.
  Seed("stored_accounts", "both",
       std::string("\x01") + account + std::string(1, '\0') + R"({"_histroyAccounts": [)" + sealed + ", " +
           account + R"(, 5, {"_vqId": "vq9", "_loginType": "qq"}]})");
  Seed("stored_accounts", "unread", std::string("\x00[not json at all", 18) + std::string(1, '\0') + "{}");

  // ---- media and asset tables: selector, then the input ----
  Seed("skeleton_data", "hero", R"({"name": "hero", "bones": [{"name": "root"},
      {"name": "gun", "parent": "root", "x": 1, "y": 1, "rotation": 30}],
    "animations": [{"name": "idle", "duration": 1.5, "events": [{"name": "step", "time": 0.5, "int": 3}]},
      {"name": "attack", "duration": 1, "events": [{"name": "hit", "time": 0.25, "string": "s"}]},
      {"name": "pose", "duration": 0}],
    "mix": [{"from": "idle", "to": "attack", "duration": 0.2}], "defaultMix": 0.1,
    "atlas": [{"name": "a", "materials": [{"name": "m", "keywords": ["ALPHA_FLAG"],
      "floats": {"_Grey": 0}, "textures": {"_AlphaTex": [2, 2]}}]}]})");
  Seed("media_assets", "wav", std::string(1, '\0') + Wav());
  {
    std::string extensible = Wav();  // a non-PCM format with a fact chunk
    // Offset 20 is the low byte of the format tag, after the 12-byte RIFF header and the 8-byte
    // chunk header. It turns PCM, 1, into IEEE float, 3.
    extensible[20] = 3;
    // Offset 36 is where the format chunk ends, 20 + 16, so the new chunk lands between it and the
    // data. Its 12 bytes are the id, the length 4 and the value 16; the explicit count keeps the
    // zeros.
    extensible.insert(36, std::string("fact\x04\0\0\0\x10\0\0\0", 12));
    Seed("media_assets", "wav_fact", std::string(1, '\0') + extensible);
  }
  // The last entry has a null path, next to two ordinary ones.
  Seed("media_assets", "guid_cache",
       std::string(1, '\1') + R"({"_caches": [{"guid": "g-click", "path": "Assets/Audio/click.wav"},
           {"guid": "g-page", "path": "Assets/UI/Page.Main.tpl"}, {"guid": "g-bare", "path": null}]})");
  // Duplicates both ways: click stands for two guids, and g-bgm has two names.
  Seed("media_assets", "name_table",
       std::string(1, '\2') + R"({"_typeName": "AudioClip", "_configs": [{"name": "click", "guid": "g-old"},
           {"name": "bgm", "guid": "g-bgm"}, {"name": "click", "guid": "g-click"}, {"name": "music", "guid": "g-bgm"}]})");
  Seed("media_assets", "light_ref", std::string(1, '\3') + R"({"_guid": "g-page", "_sceneObject": null})");
  // The target places this text in a template whose child has the id 1, so the reference has an
  // object to find.
  Seed("media_assets", "light_ref_scene",
       std::string(1, '\3') + R"({"_guid": "", "_sceneObject": {"ref": 1}})");

  // ---- page collections: a guid cache's data as a piece, then the collection's ----
  {
    // The length of this text goes into one byte ahead of it. It is 143 characters now and must
    // stay at 255 or below, or the target would split the input in the wrong place.
    const std::string guids =
        R"({"_caches": [{"guid": "g-home", "path": "Assets/Game/ui/pages/Home.template"}, {"guid": "g-bag", "path": "Assets/Game/ui/pages/Bag.template"}]})";
    // Two pages have a path in the cache, g-none has no entry there, and the last page has no
    // guid.
    Seed("ui_pages", "collection",
         std::string(1, static_cast<char>(guids.size())) + guids +
             R"({"_uiPages": [{"_guid": "g-home"}, {"_guid": "g-bag"}, {"_guid": "g-none"}, {}]})");
  }

  // ---- native ping replies: JSON text ----
  Seed("ping_reply", "reply", R"({"Url":"a","PingTime":35})");
  // The time is a text, and a negative one.
  Seed("ping_reply", "text_time", R"({"Url":"b","PingTime":"-1"})");
  Seed("ping_reply", "no_url", R"({"PingTime":12.5})");

  // ---- WebSocket URLs (and texts to encode) ----
  Seed("web_socket_url", "plain", "ws://127.0.0.1:9000/game?x=1#f");
  // Upper-case scheme, an IPv6 host in brackets and a non-ASCII character in the path.
  Seed("web_socket_url", "secure", "WSS://[::1]:8443/a\xC3\xA9");
  // A scheme other than ws or wss, a user name and port 0.
  Seed("web_socket_url", "bad", "http://user@h:0/");

  // ---- UTF conversions: selector (odd: little-endian UTF-16), then the text ----
  Seed("utf", "utf8", std::string(1, '\0') + "abc\xC3\xA9\xE4\xB8\x96\xF0\x9F\x98\x80");
  // One fault after another, most with a plain letter behind them to show where decoding resumes:
  // a stray continuation byte, a cut three-byte sequence, an overlong slash, an encoded surrogate,
  // a value above U+10FFFF and the byte FF.
  Seed("utf", "malformed", std::string(1, '\0') + "a\x80z\xE4\xB8z\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFFx");
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow, and
  // the next character is an a. The 13 bytes are the selector and six units: a, the pair D83D
  // DE00, a lone high surrogate, x and a lone low surrogate.
  Seed("utf", "utf16",
       std::string("\x01"
                   "a\0\x3D\xD8\x00\xDE\x00\xD8x\0\x00\xDC",
                   13));
  // ---- tagged UI text: UTF-8 text ----
  {
    const std::string texts[] = {"Gold: <Image=gold/> x100",
                                 "<color=#ff0000>red <Image=i/></color>",
                                 "<Link=u>see <Image=a%2Fb+c k=\"a b\" w=a/>!</Link>",
                                 "<A=1>x</B>",
                                 "1 <x",
                                 "<A k=\"x/>",
                                 "<b=1><i=2>\xF0\x9F\x98\x80<Image=%D8%A7/></i></b>"};
    for (size_t i = 0; i < std::size(texts); ++i) Seed("tag_markup", "t" + std::to_string(i), texts[i]);
  }
  // ---- Arabic lines: a flag byte, then UTF-16 little-endian ----
  {
    // Writes each unit low byte first whatever the host's byte order: U+0633 becomes 33 06.
    auto utf16 = [](char flags, std::u16string_view s) {
      std::string b(1, flags);
      for (char16_t c : s) b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
      return b;
    };
    Seed("arabic_shaping", "word", utf16(0, u"\u0633\u0644\u0627\u0645 OK 12"));
    Seed("arabic_shaping", "tags", utf16(2, u"<color=#ff0000>\u0644\u0623(1)</color> <b>x</b>"));
    const std::u16string tashkeel = {0x0628, 0x0651, 0x064E, 0x062A, 0x0650, u' ', 0x0627, 0x0653, 0xD800};
    Seed("arabic_shaping", "tashkeel", utf16(3, tashkeel));
  }
  // ---- game-server frames: replies of each type, request frames, and streams of them ----
  {
    auto le = [](std::string& b, uint64_t v, int n) {
      for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The leading length leaves out its own 4 bytes and counts the five 4-byte fields, the payload
    // and the optional 8-byte stamp. For "hello" with a stamp that is 20 + 5 + 8 = 33, and the
    // frame takes 37 bytes.
    auto reply = [&](int32_t id, int32_t type, int32_t code, int32_t cmd, std::string_view payload,
                     bool stamp) {
      std::string b;
      le(b, 20 + payload.size() + (stamp ? 8 : 0), 4), le(b, uint32_t(id), 4), le(b, uint32_t(type), 4);
      le(b, uint32_t(code), 4), le(b, uint32_t(cmd), 4), le(b, payload.size(), 4);
      b += payload;
      if (stamp) le(b, 1767225600123ull, 8);
      return b;
    };
    const std::string gz = Text(GameCompress::Compress(velqo::fuzz::Bytes(std::string(300, 'g')), false));
    // Types 6 and 7 carry the gzip payload, but the last reply has type 6 with text that is not
    // compressed. Empty payloads, nonzero codes and the id 0 are covered too.
    const std::string replies[] = {reply(7, 1, 0, 0, "", false),       reply(8, 3, 0, 12, "hello", true),
                                   reply(9, 3, 5, 12, "", false),      reply(10, 6, -1, 13, gz, false),
                                   reply(0, 4, 0, 20, "push", false),  reply(0, 7, 0, 21, gz, true),
                                   reply(11, 6, 0, 14, "plain", false)};
    // The same replies back to back, so the stream targets have to find the frame borders
    // themselves.
    std::string stream;
    for (size_t i = 0; i < std::size(replies); ++i) {
      Seed("net_reply", "r" + std::to_string(i), replies[i]);
      stream += replies[i];
    }
    // The older layer's stream: a byte choosing receive sizes, then the replies.
    Seed("net_older_reply", "stream", std::string("\x35", 1) + stream);
    Seed("net_older_reply", "bytewise", std::string("\x01", 1) + stream);
    // Framing: mode byte (bit 0: 2-byte prefixes, bit 1: Write), two seed bytes, then the stream.
    Seed("net_framing", "replies", std::string("\x00\x35\x01", 3) + stream);
    Seed("net_framing", "replies_write", std::string("\x02\x11\x07", 3) + stream);
    std::string short_frames;
    // Forty frames of 5 bytes each, a 2-byte length of 3 and the text, to go with the 2-byte
    // prefixes that mode 1 selects.
    for (int i = 0; i < 40; ++i) le(short_frames, 3, 2), short_frames += "abc";
    Seed("net_framing", "width2", std::string("\x01\x99\x02", 3) + short_frames);
    // A single frame of 20024 bytes, 4 + 20 + 20000, far longer than the other frames.
    Seed("net_framing", "big",
         std::string("\x00\x01\x00", 3) + reply(1, 3, 0, 1, std::string(20000, 'b'), false));

    using namespace Assets::Transport;
    Ping ping(7);
    Request plain(8, 12, std::vector<uint8_t>{'h', 'i'});
    plain.SetUserId(5);
    // Four characters in 7 bytes of UTF-8, so a length counted in characters would differ from one
    // in bytes.
    plain.SetToken("t\xC3\xA9k\xE2\x82\xAC");
    RequestZip zipped(9, 13, std::vector<uint8_t>(1500, 'z'));
    int k = 0;
    // The casts give the list one element type, as the three pointers differ. The requests are
    // encoded by the real codec, so these seeds follow changes in its format.
    for (const BaseRequest* r : {static_cast<BaseRequest*>(&ping), static_cast<BaseRequest*>(&plain),
                                 static_cast<BaseRequest*>(&zipped)})
      Seed("net_request", "q" + std::to_string(k++), Text(GameCodec().EncodeRequest(*r)));
  }

  // ---- KCP datagrams: real output of two engines, each as [clock step][length, 2 bytes][datagram] ----
  {
    using namespace Assets::Transport::Kcp;
    // Stands in for the network and records each datagram an engine sends. The buffer's owner
    // arrives by value and ends with the call, so the bytes are copied, and only the first n of
    // them.
    struct Keep : IKcpCallback {
      std::vector<std::string> out;
      void Output(BufferOwner b, int n) override {
        out.emplace_back(reinterpret_cast<char*>(b.Memory().data()), size_t(n));
      }
      BufferOwner RentBuffer(int) override { return {}; }
    } ka, kb;
    // Both engines need the same conversation number, as KCP refuses input with another one.
    KcpCore a(1001, &ka), b(1001, &kb);
    ApplyChannelSettings(a);
    ApplyChannelSettings(b);
    // A fixed time in place of the real clock, since KCP writes timestamps into its segments and
    // the seeds should not change with each build.
    auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
    a.Send(std::vector<uint8_t>{'h', 'i'});
    // Larger than KCP's default datagram of 1400 bytes.
    a.Send(std::vector<uint8_t>(2500, 'k'));
    // Send only queues; the datagrams come out in Update. They have to be in ka.out before the
    // loop feeds them to b, and b needs them before its own Update can acknowledge them.
    a.Update(t);
    for (const auto& d : ka.out) b.Input(velqo::fuzz::Bytes(d));
    b.Send(std::vector<uint8_t>{'y', 'o'});
    b.Update(t + std::chrono::milliseconds(20));
    auto framed = [](const std::vector<std::string>& ds, uint8_t step) {
      std::string s;
      for (const auto& d : ds) s += std::string{char(step), char(d.size() & 0xFF), char(d.size() >> 8)} + d;
      return s;
    };
    Seed("net_kcp", "pushes", framed(ka.out, 4));
    Seed("net_kcp", "acks_and_push", framed(kb.out, 4));
    // The last datagram comes before the first, as on a network that reorders.
    Seed("net_kcp", "reordered", framed({ka.out.back(), ka.out.front()}, 2));
    // A KCP segment header is 24 bytes: conversation 4, command 1, fragment 1, window 2, then four
    // 4-byte fields. Command 84 at offset 4 announces a window size, and bytes 6 and 7 are that
    // size.
    std::string closed = kb.out.front().substr(0, 24);
    closed[4] = 84, closed[6] = 0, closed[7] = 0;  // the peer's window closes
    Seed("net_kcp", "window_closed", framed({closed}, 1) + framed({ka.out.front()}, 255));
    // The KCP service's datagrams, as [from the peer: bit 0][length, 2 bytes][datagram].
    auto words = [](char type, std::initializer_list<uint32_t> ws) {
      // One type byte, then each word in 4 bytes, low byte first: 7777, or 0x1E61, becomes 61 1E
      // 00 00.
      std::string d(1, type);
      for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i) d += char(w >> (8 * i));
      return d;
    };
    auto datagrams = [](const std::vector<std::string>& ds, char from) {
      std::string s;
      for (const auto& d : ds) s += std::string{from, char(d.size() & 0xFF), char(d.size() >> 8)} + d;
      return s;
    };
    std::vector<std::string> msgs;
    // Wraps the real KCP output from above, so the inner datagrams are well formed.
    for (const auto& d : ka.out) msgs.push_back(words(4, {7777}) + d);
    Seed("net_kcp_datagram", "messages", datagrams(msgs, 1));
    // The same bytes with the peer bit clear, so only the sender differs from the seed before.
    Seed("net_kcp_datagram", "foreign", datagrams(msgs, 0));
    // The two datagrams of type 3 differ only in their last word: 7778 comes first, then 7777, the
    // word used in the messages above.
    Seed("net_kcp_datagram", "control",
         datagrams({words(1, {5}), words(2, {1002, 1, 7777}), words(3, {1001, 7778}), words(3, {1001, 7777})},
                   1));
  }

  // Leaves only seed directories in the output, since the work files are not an input of a target.
  fs::remove_all(work);
  return 0;
}
