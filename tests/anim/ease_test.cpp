// The 45 easing functions against values worked out from their formulas, the look-up by name, the
// stored selector and the curve cache.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/ease.h"
#include "anim/ease_curve.h"
#include "engine/base/console.h"
#include "engine/platform/folders.h"
#include "engine/scene/type_registry.h"
#include "support/engine_fixture.h"

using namespace UAnimation;
using velqo::test::EngineTest;

namespace {

// Expected values are kept in double, while the functions work in float; the comparison therefore
// allows a difference of 2e-6.
struct Row {
  const char* name;
  double at[5];  // t = 0, 0.25, 0.5, 0.75, 1
};

// Worked out once, in double precision, from the formulas.
const Row kTable[] = {
    {"EaseInQuad", {0, 0.0625, 0.25, 0.5625, 1}},
    {"EaseOutQuad", {0, 0.4375, 0.75, 0.9375, 1}},
    {"EaseInOutQuad", {0, 0.125, 0.5, 0.875, 1}},
    {"EaseOutInQuad", {0, 0.375, 0.5, 0.625, 1}},
    {"EaseInCubic", {0, 0.015625, 0.125, 0.421875, 1}},
    {"EaseOutCubic", {0, 0.578125, 0.875, 0.984375, 1}},
    {"EaseInOutCubic", {0, 0.0625, 0.5, 0.9375, 1}},
    {"EaseOutInCubic", {0, 0.4375, 0.5, 0.5625, 1}},
    {"EaseInQuart", {0, 0.00390625, 0.0625, 0.31640625, 1}},
    {"EaseOutQuart", {0, 0.68359375, 0.9375, 0.99609375, 1}},
    {"EaseInOutQuart", {0, 0.03125, 0.5, 0.96875, 1}},
    {"EaseOutInQuart", {0, 0.46875, 0.5, 0.53125, 1}},
    {"EaseInQuint", {0, 0.0009765625, 0.03125, 0.237304688, 1}},
    {"EaseOutQuint", {0, 0.762695312, 0.96875, 0.999023438, 1}},
    {"EaseInOutQuint", {0, 0.015625, 0.5, 0.984375, 1}},
    {"EaseOutInQuint", {0, 0.484375, 0.5, 0.515625, 1}},
    {"EaseInSin", {0, 0.0761204675, 0.292893219, 0.617316568, 1}},
    {"EaseOutSin", {0, 0.382683432, 0.707106781, 0.923879533, 1}},
    {"EaseInOutSin", {0, 0.146446609, 0.5, 0.853553391, 1}},
    {"EaseOutInSin", {0, 0.353553391, 0.5, 0.646446609, 1}},
    {"EaseInExpo", {0, 0.00552427173, 0.03125, 0.176776695, 1}},
    {"EaseOutExpo", {0, 0.823223305, 0.96875, 0.994475728, 1}},
    {"EaseInOutExpo", {0, 0.015625, 0.5, 0.984375, 1}},
    {"EaseOutInExpo", {0, 0.484375, 0.5, 0.515625, 1}},
    {"EaseInCirc", {0, 0.0317541634, 0.133974596, 0.338562172, 1}},
    {"EaseOutCirc", {0, 0.661437828, 0.866025404, 0.968245837, 1}},
    {"EaseInOutCirc", {0, 0.0669872981, 0.5, 0.933012702, 1}},
    {"EaseOutInCirc", {0, 0.433012702, 0.5, 0.566987298, 1}},
    {"EaseInBounce", {0, 0.02734375, 0.234375, 0.52734375, 1}},
    {"EaseOutBounce", {0, 0.47265625, 0.765625, 0.97265625, 1}},
    {"EaseInOutBounce", {0, 0.1171875, 0.5, 0.8828125, 1}},
    {"EaseOutInBounce", {0, 0.3828125, 0.5, 0.6171875, 1}},
    {"EaseInBack", {0, -0.0641365625, -0.0876975, 0.182590312, 1}},
    {"EaseOutBack", {0, 0.817409688, 1.0876975, 1.06413656, 1}},
    {"EaseInOutBack", {0, -0.0996818437, 0.5, 1.09968184, 1}},
    {"EaseOutInBack", {0, 0.54384875, 0.5, 0.45615125, 1}},
    {"EaseInElastic", {0, -0.00552427173, -0.015625, 0.0883883476, 1}},
    {"EaseOutElastic", {0, 0.911611652, 1.015625, 1.00552427, 1}},
    {"EaseInOutElastic", {0, 0.0119694444, 0.5, 0.988030556, 1}},
    {"EaseOutInElastic", {0, 0.5078125, 0.5, 0.4921875, 1}},
    {"EaseLinear", {0, 0.25, 0.5, 0.75, 1}},
    {"EaseInOutLinear", {0, 0.5, 1, 0.5, 0}},
    {"EaseSpring", {0, 0.663336709, 1.0510158, 0.986345141, 1}},
    {"EasePunch", {0, -0.153093109, -0.0270632939, 0, 0}},
    {"EaseShake", {0, 0.75, 0, -0.25, 0}},
};

TEST(EaseFunc, EveryFunctionMatchesItsFormula) {
  // The order must match the columns of Row::at. These times are exact in binary, so the input
  // adds no rounding of its own.
  const float ts[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (const Row& r : kTable) {
    // An unknown name gives the linear function instead of failing. The check of the table then
    // reports a misspelt row as such, before its values are compared with those of the wrong
    // function.
    EaseFunction f = EaseFunc::GetFunction(r.name);
    ASSERT_TRUE(EaseFunc::AllFunctions.count(r.name)) << r.name << " is not in the table";
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(f(ts[i]), r.at[i], 2e-6) << r.name << "(" << ts[i] << ")";
  }
  // The loop proves that the rows are in the table; equal sizes also catch a function that was
  // added to the table without a row here.
  EXPECT_EQ(EaseFunc::AllFunctions.size(), std::size(kTable));
}

TEST(EaseFunc, EdgeRows) {
  EXPECT_NEAR(EaseFunc::EaseOutBack(0.5f), 1.0876975f, 1e-6);
  // Spring clamps its input: 2 counts as 1, and -1 counts as 0.
  EXPECT_EQ(EaseFunc::EaseSpring(2), EaseFunc::EaseSpring(1));
  EXPECT_FLOAT_EQ(EaseFunc::EaseSpring(1), 1);
  EXPECT_EQ(EaseFunc::EaseSpring(-1), EaseFunc::EaseSpring(0));
  EXPECT_EQ(EaseFunc::EaseSpring(0), 0);
  EXPECT_EQ(EaseFunc::EasePunch(1), 0);
  EXPECT_EQ(EaseFunc::EaseShake(1), 0);
  EXPECT_NEAR(EaseFunc::EaseShake(0.05f), 0.95f, 1e-6);
  EXPECT_EQ(EaseFunc::EaseInOutLinear(0.5f), 1);
  EXPECT_EQ(EaseFunc::EaseInOutLinear(1), 0);
  EXPECT_FLOAT_EQ(EaseFunc::EaseOutInQuad(0.25f), 0.375f);
  EXPECT_FLOAT_EQ(EaseFunc::EaseOutInQuad(0.75f), 0.625f);
  // The exponential formula alone gives 2^-10, about 0.00098, at 0, and EaseOutExpo would end at
  // about 0.99902. Exact equality therefore checks that these end points are handled separately.
  EXPECT_EQ(EaseFunc::EaseInExpo(0), 0.0f);
  EXPECT_EQ(EaseFunc::EaseOutExpo(1), 1.0f);
  EXPECT_EQ(EaseFunc::EaseInExpo(1), 1.0f);
  // Inputs outside [0, 1] are not clamped (spring aside).
  EXPECT_FLOAT_EQ(EaseFunc::EaseInQuad(2), 4);
  EXPECT_FLOAT_EQ(EaseFunc::EaseLinear(-0.5f), -0.5f);
}

TEST(EaseFunc, OutBounceTakesTheLaterSegmentAtEachBoundary) {
  struct Case {
    float t;
    float centre;
    float offset;
  };
  const Case cases[] = {{0.36363637f, 0.54545456f, 0.75f},
                        {0.72727275f, 0.81818181f, 0.9375f},
                        {0.90909094f, 0.95454544f, 0.984375f}};
  for (const Case& c : cases) {
    // For the first row v is about -0.1818, so 7.5625 * v * v is 0.25 and adding 0.75 gives 1. The
    // other two boundaries also come to 1. Neighbouring segments agree there except for rounding,
    // so the comparison is exact.
    const float v = c.t - c.centre;
    EXPECT_EQ(EaseFunc::EaseOutBounce(c.t), 7.5625f * v * v + c.offset) << c.t;
    // The segments meet: just below the boundary the value is nearly the same.
    EXPECT_NEAR(EaseFunc::EaseOutBounce(std::nextafter(c.t, 0.0f)), EaseFunc::EaseOutBounce(c.t), 1e-5)
        << c.t;
  }
  EXPECT_FLOAT_EQ(EaseFunc::EaseOutBounce(0.2f), 7.5625f * 0.04f);
  EXPECT_FLOAT_EQ(EaseFunc::EaseOutBounce(1), 1);
}

TEST(EaseType, ComputesWhatEaseFuncComputes) {
  size_t nf = 0, nt = 0;
  const EaseEntry* f = EaseFuncEntries(nf);
  const EaseEntry* t = EaseTypeEntries(nt);
  ASSERT_EQ(nf, 45u);
  ASSERT_EQ(nt, 45u);
  // Both lists have to keep the same order, because entries are paired by index.
  for (size_t i = 0; i < nf; ++i) {
    std::string expected = f[i].name;
    // The names differ only in this part: EaseInOutSin in one class is EaseInOutSine in the other.
    if (auto at = expected.find("Sin"); at != std::string::npos) expected.replace(at, 3, "Sine");
    EXPECT_EQ(t[i].name, expected);
    // The step is a power of two, so x is exact and the loop includes 1.5, giving 33 samples.
    for (float x = -0.5f; x <= 1.5f; x += 0.0625f) {
      const float a = t[i].fn(x), b = f[i].fn(x);  // outside [0, 1] Circ gives NaN in both
      // NaN is unequal to itself, so the pair needs its own test. EaseInCirc at 1.5, for example,
      // takes the square root of 1 - 2.25.
      EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << t[i].name << "(" << x << ")";
    }
  }
  EXPECT_EQ(EaseType::EaseInOutSine(0.3f), EaseFunc::EaseInOutSin(0.3f));
}

TEST(EaseFunc, LookUpIsExactAndFallsBackToLinear) {
  // Linear before any look-up fills the table.
  EaseFunc::AllFunctions.clear();
  // Both statics may have been filled by an earlier test in the same process, so the empty start
  // has to be made here.
  EaseFunc::linear = {};
  EaseFunction lin = EaseFunc::Linear();
  // Compares the function pointer and not a result, since different functions can give the same
  // value at a single point.
  EXPECT_EQ(lin.target(), &EaseFunc::EaseLinear);
  EXPECT_EQ(EaseFunc::AllFunctions.size(), 45u);

  struct Case {
    const char* name;
    EaseFunction::Fn expected;
  };
  // The misses cover wrong case, a trailing space, a missing prefix and the Sine spelling, which
  // belongs to EaseType and is not known here.
  const Case cases[] = {
      {"EaseInQuad", &EaseFunc::EaseInQuad},  {"EaseOutInElastic", &EaseFunc::EaseOutInElastic},
      {"EaseInSin", &EaseFunc::EaseInSin},    {"easeinquad", &EaseFunc::EaseLinear},
      {"EaseInSine", &EaseFunc::EaseLinear},  {"", &EaseFunc::EaseLinear},
      {"EaseInQuad ", &EaseFunc::EaseLinear}, {"Linear", &EaseFunc::EaseLinear}};
  for (const Case& c : cases)
    EXPECT_EQ(EaseFunc::GetFunction(c.name).target(), c.expected) << '"' << c.name << '"';
  for (const auto& [name, fn] : EaseFunc::AllFunctions) EXPECT_NE(name.find("Ease"), std::string::npos);
}

class EaseCurveTest : public EngineTest {
 protected:
  void SetUp() override {
    // The loader and the curve map are static. Tests install loaders that capture their locals by
    // reference, so the old loader must be back before another test can call one.
    savedLoader_ = CustomEase::loader;
    CustomEase::_curveMap.clear();
  }
  void TearDown() override {
    CustomEase::loader = savedLoader_;
    // Cached curves must not outlive the test that made them, or a later look-up would find them
    // without asking its loader.
    CustomEase::_curveMap.clear();
    EngineTest::TearDown();
  }
  // A built-in resource "<name>.asset" holding a curve from (0, 0) to (1, 1) with flat tangents.
  void WriteCurveResource(const std::string& name) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a loader reads it.
    std::ofstream(engine::Folders::Get().builtinResources / (name + ".asset"))
        << R"({"class": "UAnimation.EaseCurve", "data": {"curve": {"keys": [[0, 0, 0, 0], [1, 1, 0, 0]]}}})";
  }

 private:
  CustomEase::Loader savedLoader_;
};

TEST_F(EaseCurveTest, DefaultLoaderReadsTheBuiltInResource) {
  WriteCurveResource("smooth");
  EaseFunction f = CustomEase::GetEaseFunc("smooth");
  EXPECT_NEAR(f(0.5f), 0.5f, 1e-6);
  // With s = 0.25 this is 0.1875 - 0.03125 = 0.15625; the linear fallback would give 0.25. At 0.5
  // the two agree, so this is the point that proves the curve was used.
  EXPECT_NEAR(f(0.25f), 0.15625f, 1e-6);  // 3s^2 - 2s^3
  // Past its last key the curve holds the final value, where EaseLinear would return 2.
  EXPECT_EQ(f(2), 1);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(EaseCurveTest, MissIsLoggedAndGivesLinear) {
  EaseFunction f = CustomEase::GetEaseFunc("x");
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Can not find a curve named: x at path:x.asset "));
  EXPECT_EQ(f.target(), &EaseFunc::EaseLinear);
  // A miss is not stored, so a later call for the same name asks the loader again.
  EXPECT_TRUE(CustomEase::_curveMap.empty());
}

TEST_F(EaseCurveTest, FoundCurveStaysAfterTheLoaderIsReplaced) {
  int asked = 0;
  EaseCurve* curve = EaseCurve::Create(engine::KeyframeCurve({{0, 0, 2, 2}, {1, 2, 2, 2}}));
  CustomEase::loader = [&](const std::string& name) -> EaseCurve* {
    ++asked;
    return name == "double" ? curve : nullptr;
  };
  EXPECT_FLOAT_EQ(CustomEase::GetEaseFunc("double")(0.5f), 1);
  // This loader finds nothing. Had the second look-up reached it, the counter would be 2, an error
  // would be logged and the result would be 0.25.
  CustomEase::loader = [&](const std::string&) -> EaseCurve* {
    ++asked;
    return nullptr;
  };
  EaseFunction again = CustomEase::GetEaseFunc("double");
  EXPECT_FLOAT_EQ(again(0.25f), 0.5f);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(EaseCurveTest, SelectorResolvesCodeFunctionsAndCurves) {
  EaseCurve* curve = EaseCurve::Create(engine::KeyframeCurve({{0, 0, 2, 2}, {1, 2, 2, 2}}));  // 2t
  const std::string game = engine::kGameModule;
  struct Case {
    bool code;
    std::string name;
    bool withCurve;
    float at25;  // func(0.25)
    // Tells whether something is set for selection, not whether it resolves: a wrong module name
    // still gives true, with linear as the function. A name counts only when codeImplements is on.
    bool hasFunc;
  };
  // A name that resolves has exactly three parts: module, class with its namespace, and function.
  // A missing or extra part falls back to linear, which gives 0.25, while EaseInQuad gives 0.0625
  // and the curve 0.5.
  const Case cases[] = {
      {false, "", false, 0.25f, false},
      {true, "", true, 0.25f, true},  // the curve is ignored but counts
      {false, "", true, 0.5f, true},
      {false, game + "/UAnimation.EaseFunc/EaseInQuad", false, 0.25f, false},
      {true, game + "/UAnimation.EaseFunc/EaseInQuad", false, 0.0625f, true},
      {true, game + "/UAnimation.EaseType/EaseInSine", false, EaseFunc::EaseInSin(0.25f), true},
      {true, game + "/UAnimation.EaseFunc/EaseInSine", false, 0.25f, true},
      {true, "Wrong/UAnimation.EaseFunc/EaseInQuad", true, 0.25f, true},
      {true, game + "/EaseFunc/EaseInQuad", false, 0.25f, true},
      {true, game + "/UAnimation.EaseFunc", false, 0.25f, true},
      {true, game + "/UAnimation.EaseFunc/EaseInQuad/x", false, 0.25f, true},
  };
  for (const Case& c : cases) {
    // A new selector per case, so nothing resolved for one row can carry over to the next.
    EaseFuncSelector s;
    s.codeImplements = c.code;
    s.funcLongName = c.name;
    if (c.withCurve) s.curve = engine::Ref<EaseCurve>(curve);
    EXPECT_FLOAT_EQ(s.func()(0.25f), c.at25) << c.code << " '" << c.name << "' " << c.withCurve;
    EXPECT_EQ(s.hasFunc(), c.hasFunc) << c.code << " '" << c.name << "' " << c.withCurve;
  }
}

TEST(TypeRegistry, HoldsBothEaseClassesUnderTheGameModule) {
  auto& r = engine::TypeRegistry::Get();
  EXPECT_TRUE(r.HasModule(engine::kGameModule));
  size_t n = 0;
  const EaseEntry* e = EaseFuncEntries(n);
  // The registry must return the very pointers of the entry lists under the class names that
  // stored selectors use; a missing registration would turn those selectors linear.
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(r.FindStaticFunction(engine::kGameModule, "UAnimation.EaseFunc", e[i].name), e[i].fn)
        << e[i].name;
  e = EaseTypeEntries(n);
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(r.FindStaticFunction(engine::kGameModule, "UAnimation.EaseType", e[i].name), e[i].fn)
        << e[i].name;
}

}  // namespace
