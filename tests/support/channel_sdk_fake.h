#pragma once
// A channel SDK for tests: records every call and raises the listener events a test asks for.
// Init answers as scripted, one answer per call: success or failure inside the call, or later
// (the test calls FinishInit). Install() makes it the runtime's channel SDK.
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/channel_sdk.h"

namespace velqo::test {

class ChannelSdkFake : public engine::ChannelSdk {
 public:
  enum class InitAnswer { SucceedInside, FailInside, Later };

  // Makes a fake and installs it.
  static std::shared_ptr<ChannelSdkFake> Install();

  // Answers of the next Init calls; when none is left, Init answers later.
  std::deque<InitAnswer> initAnswers;
  bool hasExitDialog = false;
  int channelType = 7;

  int initCalls = 0, loginCalls = 0, logoutCalls = 0, exitCalls = 0, exitGameCalls = 0;
  std::vector<std::pair<engine::ChannelRoleReport, engine::ChannelRole>> roles;
  std::vector<std::pair<engine::ChannelOrder, engine::ChannelRole>> pays;

  // Listener events.
  void FinishInit(bool success) {
    Raise([&](auto& l) { success ? l.OnInitSuccess() : l.OnInitFailed("init failed"); });
  }
  void LoginSucceeds(const engine::ChannelUser& user) {
    Raise([&](auto& l) { l.OnLoginSuccess(user); });
  }
  void LoginFails(const std::string& message) {
    Raise([&](auto& l) { l.OnLoginFailed(message); });
  }
  void LogsOut() {
    Raise([](auto& l) { l.OnLogout(); });
  }
  void SwitchesAccount() {
    Raise([](auto& l) { l.OnSwitchAccount(); });
  }
  void PaySucceeds(const engine::ChannelPayResult& r) {
    Raise([&](auto& l) { l.OnPaySuccess(r); });
  }
  void PayFails(const engine::ChannelPayResult& r) {
    Raise([&](auto& l) { l.OnPayFailed(r); });
  }
  void PayCancelled(const engine::ChannelPayResult& r) {
    Raise([&](auto& l) { l.OnPayCancel(r); });
  }
  void ExitSucceeds() {
    Raise([](auto& l) { l.OnExitSuccess(); });
  }
  void Result(int code, const std::string& message) {
    Raise([&](auto& l) { l.OnResult(code, message); });
  }
  void ExtendResult(int code, const std::string& data) {
    Raise([&](auto& l) { l.OnExtendResult(code, data); });
  }
  void PrivacyAgreed() {
    Raise([](auto& l) { l.OnPrivacyAgree(); });
  }
  void PrivacyRefused() {
    Raise([](auto& l) { l.OnPrivacyRefuse(); });
  }

  void Init() override;
  void Login() override { ++loginCalls; }
  void Logout() override { ++logoutCalls; }
  void Exit() override { ++exitCalls; }
  bool HasExitDialog() override { return hasExitDialog; }
  int ChannelType() override { return channelType; }
  void SubmitRole(engine::ChannelRoleReport report, const engine::ChannelRole& role) override {
    roles.emplace_back(report, role);
  }
  void Pay(const engine::ChannelOrder& order, const engine::ChannelRole& role) override {
    pays.emplace_back(order, role);
  }
  void ExitGame() override { ++exitGameCalls; }
};

}  // namespace velqo::test
