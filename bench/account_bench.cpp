// The account-server client beside raw-library baselines doing the same work: signing a login
// request (record to JSON text to "Authorization" value) against a hand-built ordered_json, its
// dump and a raw EVP MD5 of the same bytes; reading a user-data reply with its limits text into the
// records against a raw nlohmann parse reading the same fields; opening the account canvas from
// nothing (its built-in template read, instantiated, kept and its views closed) and destroying it,
// against the engine parsing and instantiating the same template text with the same deactivations;
// the chooser's history list shown over three stored accounts, against the same text, sprite,
// activation and listener calls made by hand on the same objects.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "account/account_utils.h"
#include "account/vq_account.h"
#include "account/vq_account_canvas.h"
#include "account/vq_account_network.h"
#include "account/vq_account_view.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/utf.h"
#include "engine/canvas/rect.h"
#include "engine/content/resources.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"

namespace account_bench {

using VQ::AccountSystem::VQAccountNetwork;

// Both login benchmarks put this id in the body and sign with this key, so both sign the same
// account data.
const std::string kAppId = "vq-bench-app";
const std::string kAppKey = "vq-bench-key-5d1e";

// Writes two lowercase characters per byte, high half first: the byte 0x5d becomes "5d". The
// string gets its full length up front, so the loop overwrites in place and does not grow it; n of
// 0 gives an empty string.
std::string Hex(const unsigned char* md, unsigned int n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned int i = 0; i < n; ++i) {
    out[2 * i] = digits[md[i] >> 4];
    out[2 * i + 1] = digits[md[i] & 15];
  }
  return out;
}

void BM_SignLoginRequest(benchmark::State& state) {
  // Setup runs ahead of the timed loop, so its cost stays out of the figures. It must come before
  // GetSignature, which is given the text but no key.
  VQAccountNetwork::Setup("http://127.0.0.1:1/account", kAppId, kAppKey);
  for (auto _ : state) {
    // The record is built inside the loop on purpose: copying its strings is part of the work,
    // just as the baseline fills a new JSON object on each pass.
    VQ::AccountSystem::LoginPostBody body{kAppId, "13800138000", "600001", "phone", "Android"};
    std::string text = VQ::AccountSystem::PlainJson::Dump(body.ToJson());
    std::string authorization = VQAccountNetwork::GetSignature(text);
    // Without these two calls the compiler could drop work whose results are not read.
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(authorization);
  }
}
BENCHMARK(BM_SignLoginRequest);

void BM_SignLoginRequest_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    // The ordered variant keeps keys in the order they are inserted. A plain nlohmann::json would
    // sort them, putting "code" before "id", and the signature would then cover different bytes.
    nlohmann::ordered_json j;
    j["appId"] = kAppId;
    j["id"] = "13800138000";
    j["code"] = "600001";
    j["type"] = "phone";
    j["platform"] = "Android";
    // An indent of -1 gives one compact line, false leaves non-ASCII characters unescaped, and
    // replace substitutes invalid UTF-8 where the default handler would throw.
    std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The digest covers the exact JSON text, then "&", then the key, so one changed byte in the
    // dump changes the result.
    std::string signed_text = text + "&" + kAppKey;
    // The buffer has room for the largest digest OpenSSL offers. EVP_Digest stores the real length
    // in n, which is 16 for MD5, so Hex returns 32 characters.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(signed_text.data(), signed_text.size(), md, &n, EVP_md5(), nullptr);
    std::string authorization = Hex(md, n);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(authorization);
  }
}
BENCHMARK(BM_SignLoginRequest_Baseline);

// Builds the reply once, on the first call, and returns a reference that stays valid until the
// program ends. Both readers call it before their loops, so they parse identical bytes and
// building the text is not timed.
const std::string& UserDataReply() {
  static const std::string text = [] {
    // In these brace lists nlohmann makes an object when all the elements are pairs that start
    // with a string, and an array otherwise. So {"0928", "1011"} becomes an array of two strings,
    // while the outer list of pairs becomes an object.
    nlohmann::ordered_json limits = {{"holidays", {"0101", "0404", "0501", "1001", "1002", "1003"}},
                                     {"unholidays", {"0928", "1011"}},
                                     {"payLimit08", 0},
                                     {"payLimit815", 5000},
                                     {"payLimit1617", 10000},
                                     {"payMonthLimit08", 0},
                                     {"payMonthLimit815", 20000},
                                     {"payMonthLimit1617", 40000},
                                     {"avaliableTimeStart", 72000},
                                     {"avaliableTimeEnd", 75600},
                                     {"dayOfWeek", "5|6|7"},
                                     {"descOfLimit", "未成年人每日20时至21时可进行游戏"}};
    // The limits go into "msg" as dumped text, not as a nested object. Their quotes are escaped in
    // the reply, and a reader has to parse twice: first the reply, then the string in "msg".
    nlohmann::ordered_json reply = {{"errcode", 1},
                                    {"errmsg", ""},
                                    {"timestamp", 1700000000},
                                    {"result",
                                     {{"vqId", "vq10001"},
                                      {"realNameId", "rn2f0c9a1b7e44"},
                                      {"birth", "20100101"},
                                      {"guestOnlineSeconds", 3600},
                                      {"guestOnlineSecondsExpiredTime", 1700086400},
                                      {"onlineSeconds", 5400},
                                      {"totalPaidMonth", 1500},
                                      {"onlineSecondsExpiredTime", 1700086400},
                                      {"totalPaidMonthExpiredTime", 1701388800},
                                      {"pi", "1fffbjzos82bs9cnyj1dna7d6d29zg4esnh99u"}}},
                                    {"msg", limits.dump()}};
    return reply.dump();
  }();
  return text;
}

void BM_ReadUserDataReply(benchmark::State& state) {
  const std::string& text = UserDataReply();
  for (auto _ : state) {
    // Both records are declared inside the loop, so no string capacity or earlier value carries
    // over from one pass to the next.
    VQ::AccountSystem::GetUserDataResponse reply;
    auto j = VQ::AccountSystem::PlainJson::ParseObject(text);
    // FromJson runs only when the text parsed to an object; otherwise reply stays as constructed,
    // and the limits are read from whatever its msg then holds.
    if (j) reply.FromJson(*j);
    VQ::AccountSystem::RemoteLimitConfig limits;
    limits.FromJsonText(reply.msg);
    benchmark::DoNotOptimize(reply);
    benchmark::DoNotOptimize(limits);
  }
}
BENCHMARK(BM_ReadUserDataReply);

// The same fields, read without the type and range checks of the records.
void BM_ReadUserDataReply_Baseline(benchmark::State& state) {
  const std::string& text = UserDataReply();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    int errcode = j["errcode"].get<int>();
    std::string errmsg = j["errmsg"].get<std::string>();
    int timestamp = j["timestamp"].get<int>();
    // This reference is const, so operator[] cannot insert a missing key, and looking one up is
    // undefined behaviour. A key renamed in UserDataReply has to be renamed here as well.
    const auto& r = j["result"];
    std::string vqId = r["vqId"].get<std::string>(), realNameId = r["realNameId"].get<std::string>(),
                birth = r["birth"].get<std::string>(), pi = r["pi"].get<std::string>();
    // The expiry times fit an int: the largest, 1701388800, is below 2147483647.
    int figures[6] = {r["guestOnlineSeconds"].get<int>(),
                      r["guestOnlineSecondsExpiredTime"].get<int>(),
                      r["onlineSeconds"].get<int>(),
                      r["totalPaidMonth"].get<int>(),
                      r["onlineSecondsExpiredTime"].get<int>(),
                      r["totalPaidMonthExpiredTime"].get<int>()};
    std::string msg = j["msg"].get<std::string>();
    // Second parse, of the limits text that was carried as a string.
    auto m = nlohmann::json::parse(msg);
    auto holidays = m["holidays"].get<std::vector<std::string>>();
    auto unholidays = m["unholidays"].get<std::vector<std::string>>();
    int limits[8] = {m["payLimit08"].get<int>(),         m["payLimit815"].get<int>(),
                     m["payLimit1617"].get<int>(),       m["payMonthLimit08"].get<int>(),
                     m["payMonthLimit815"].get<int>(),   m["payMonthLimit1617"].get<int>(),
                     m["avaliableTimeStart"].get<int>(), m["avaliableTimeEnd"].get<int>()};
    // The days stay as the single string "5|6|7"; splitting them is not part of this baseline.
    std::string dayOfWeek = m["dayOfWeek"].get<std::string>(), desc = m["descOfLimit"].get<std::string>();
    benchmark::DoNotOptimize(errcode);
    benchmark::DoNotOptimize(errmsg);
    benchmark::DoNotOptimize(timestamp);
    benchmark::DoNotOptimize(vqId);
    benchmark::DoNotOptimize(realNameId);
    benchmark::DoNotOptimize(birth);
    benchmark::DoNotOptimize(pi);
    benchmark::DoNotOptimize(figures);
    benchmark::DoNotOptimize(holidays);
    benchmark::DoNotOptimize(unholidays);
    benchmark::DoNotOptimize(limits);
    benchmark::DoNotOptimize(dayOfWeek);
    benchmark::DoNotOptimize(desc);
  }
}
BENCHMARK(BM_ReadUserDataReply_Baseline);

// A runtime whose built-in resources are the account system's own.
struct CanvasWorld {
  // Declared first, so the runtime exists before the constructor body sets the folders, and it is
  // destroyed after the destructor body has removed dir.
  engine::Runtime rt;
  std::filesystem::path dir;
  CanvasWorld() {
    namespace fs = std::filesystem;
    engine::Console::SetOutputLevel(0);
    // The process id keeps two runs at the same time out of each other's files; process 4242 uses
    // account_bench_4242.
    dir = fs::temp_directory_path() / ("account_bench_" + std::to_string(::getpid()));
    // This is a reference to the shared folder settings, so the assignments below take effect for
    // the engine and for later readers such as the baseline's template path.
    auto& f = engine::Folders::Get();
    f.persistentData = dir / "data";
    f.temporaryCache = dir / "cache";
    f.packageContent = dir / "package";
    // Going up twice from this source file reaches the project root: bench/account_bench.cpp gives
    // account/builtin. The path is fixed when compiling, so the source tree must still be there
    // when the program runs.
    f.builtinResources = fs::path(__FILE__).parent_path().parent_path() / "account" / "builtin";
    f.keyStore = dir / "keys";
    f.CreateWritable();
  }
  ~CanvasWorld() {
    // The error_code overload reports a failed removal without throwing, which matters because an
    // exception leaving a destructor ends the program.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Frees what was destroyed and unloads the assets nothing uses, so the next open reads again.
  void Settle() {
    // The step comes before the unload, so that objects destroyed in this pass no longer hold on
    // to their assets when unused ones are looked for.
    rt.Step(1);
    engine::Resources::UnloadUnusedAssets();
  }
};

// Destroying the canvas at the end of a pass is what makes the next GetInstance build a new one.
// Destruction and Settle are timed too, in this benchmark and in its baseline alike.
void BM_AccountCanvasOpen(benchmark::State& state) {
  CanvasWorld world;
  for (auto _ : state) {
    VQ::AccountSystem::VQAccountCanvas* canvas = VQ::AccountSystem::VQAccountCanvas::GetInstance();
    benchmark::DoNotOptimize(canvas);
    engine::DestroyImmediate(canvas->sceneObject());
    world.Settle();
  }
}
BENCHMARK(BM_AccountCanvasOpen)->Unit(benchmark::kMillisecond);

void BM_AccountCanvasOpen_Baseline(benchmark::State& state) {
  CanvasWorld world;
  // Needs the world above it, whose constructor sets builtinResources. The path is joined once;
  // opening and reading the file are timed.
  const auto file = engine::Folders::Get().builtinResources / "VQAccountCanvas.template";
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto tpl = engine::Template::Parse(text.str(), "VQAccountCanvas");
    engine::SceneObject* canvas = engine::Instantiate(*tpl);
    engine::KeepAcrossLoads(canvas);
    // Looks at direct children only and switches off those with a View component; other children
    // stay as the template made them.
    for (engine::Transform* child : canvas->transform()->children())
      if (child->sceneObject()->GetComponent<VQ::AccountSystem::View>())
        child->sceneObject()->SetActive(false);
    benchmark::DoNotOptimize(canvas);
    engine::DestroyImmediate(canvas);
    // The template is released before Settle, so it cannot keep assets in use while the unused
    // ones are unloaded.
    tpl.reset();
    world.Settle();
  }
}
BENCHMARK(BM_AccountCanvasOpen_Baseline)->Unit(benchmark::kMillisecond);

// The chooser open over a history of three accounts of three kinds, its buttons set up.
struct ChooserWorld : CanvasWorld {
  VQ::AccountSystem::VQAccountView* chooser = nullptr;
  ChooserWorld() {
    using VQ::AccountSystem::VQAccountManager;
    // The accounts are static state that outlives a world. Clearing them here and in the
    // destructor gives each world exactly the three added below.
    VQAccountManager::Reset();
    const char* kinds[] = {"qq", "weixin", "phone"};
    for (int i = 0; i < 3; ++i) {
      // The last of the three, of kind "phone", gets a phone number as its id; the other two
      // become "open-0" and "open-1".
      const std::string id = i == 2 ? "13800138000" : "open-" + std::to_string(i);
      VQAccountManager::UpdateAccount({"vq-" + std::to_string(i), kinds[i], id, 1700000000000, "", "sign"},
                                      "", "player " + std::to_string(i));
    }
    auto* canvas = VQ::AccountSystem::VQAccountCanvas::GetInstance();
    chooser = canvas->OpenView<VQ::AccountSystem::VQAccountView>("AccountView");
    // Set-up and one step are finished here, so the timed loops start with a chooser that is
    // already open.
    chooser->InitializeOnOpen();
    rt.Step(1);
  }
  // Runs before the CanvasWorld destructor, so the accounts are cleared while the runtime and its
  // folders still exist.
  ~ChooserWorld() { VQ::AccountSystem::VQAccountManager::Reset(); }
};

void BM_ShowScrollView(benchmark::State& state) {
  ChooserWorld world;
  // The same open chooser is shown again on each pass, so this measures a repeated refresh and not
  // the first opening.
  for (auto _ : state) world.chooser->showScrollView();
}
BENCHMARK(BM_ShowScrollView)->Unit(benchmark::kMicrosecond);

void BM_ShowScrollView_Baseline(benchmark::State& state) {
  ChooserWorld world;
  using VQ::AccountSystem::Utils;
  using VQ::AccountSystem::VQAccountManager;
  using VQ::AccountSystem::VQAccountView;
  VQAccountView* v = world.chooser;
  // Plain pointers into the chooser's own objects, which stay valid while world lives. Looking
  // them up before the loop keeps the searches by name out of the timing.
  struct Row {
    engine::SceneObject* object;
    engine::UIText* text;
    engine::UIImage* icon;
    engine::UIButton* select;
    engine::UIButton* remove;
  };
  // Uses the result of Find without a check, so a row must have a child of each name asked for
  // below.
  auto in = [](engine::Transform* row, const char* name) { return row->Find(name)->sceneObject(); };
  std::vector<Row> rows;
  for (int i = 0; i < 3; ++i) {
    // Needs at least three rows in _samplerList, which holds because ChooserWorld opened the list
    // over three accounts.
    engine::Transform* t = v->_samplerList[i].get();
    rows.push_back({t->sceneObject(), in(t, "Text")->GetComponent<engine::UIText>(),
                    in(t, "Icon")->GetComponent<engine::UIImage>(),
                    in(t, "Button")->GetComponent<engine::UIButton>(),
                    in(t, "DeleteButton")->GetComponent<engine::UIButton>()});
  }
  engine::UIButton* newRow = in(v->_newTrans.get(), "Button")->GetComponent<engine::UIButton>();
  engine::UIRect* listRect = v->_scrollView->GetComponent<engine::UIRect>();
  engine::UIButton* hide = v->_hideMoreButton.get();
  const engine::Ref<VQAccountView> self(v);
  for (auto _ : state) {
    const auto& history = VQAccountManager::accountList().histroyAccounts();
    // Height is 100 for each account plus 100 more: three accounts give 3 * 100 + 100 = 400.
    listRect->set_sizeDelta({720, static_cast<float>(history.size() * 100 + 100)});
    v->_scrollView->sceneObject()->SetActive(true);
    hide->sceneObject()->SetActive(true);
    // Old listeners go first; otherwise each pass would add one more and the lists would grow with
    // the number of iterations.
    hide->onClick().RemoveAllListeners();
    hide->onClick().AddListener([self] { benchmark::DoNotOptimize(self.get()); });
    for (int i = 0; i < 3; ++i) {
      const Row& r = rows[i];
      r.object->SetActive(true);
      r.text->set_text(engine::Utf8ToUtf16(history[i]->displayName()));
      r.icon->set_sprite(
          engine::Resources::Load<engine::Sprite>(Utils::GetIconImageName(history[i]->loginType())));
      r.select->onClick().RemoveAllListeners();
      // Captures i by value, because the loop variable is gone by the time a click could come. The
      // listeners are not called in the loop; their bodies just make use of what they capture.
      r.select->onClick().AddListener([self, i] { benchmark::DoNotOptimize(self.get() + i); });
      r.remove->onClick().RemoveAllListeners();
      // Copies the id into the listener, so it does not depend on the history entry staying alive;
      // the copy is part of the timed work.
      r.remove->onClick().AddListener([self, vqId = history[i]->vqId()] { benchmark::DoNotOptimize(vqId); });
    }
    newRow->onClick().RemoveAllListeners();
    newRow->onClick().AddListener([self] { benchmark::DoNotOptimize(self.get()); });
  }
}
BENCHMARK(BM_ShowScrollView_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace account_bench
