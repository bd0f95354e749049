/*
 * Installs a fake channel SDK and plays its scripted Init answers.
 */
#include "support/channel_sdk_fake.h"

namespace velqo::test {

std::shared_ptr<ChannelSdkFake> ChannelSdkFake::Install() {
  auto fake = std::make_shared<ChannelSdkFake>();
  engine::ChannelSdk::Install(fake);
  return fake;
}

void ChannelSdkFake::Init() {
  ++initCalls;
  InitAnswer answer = InitAnswer::Later;
  if (!initAnswers.empty()) {
    answer = initAnswers.front();
    // Removed before the event is raised, so a listener calling Init again gets the next answer.
    initAnswers.pop_front();
  }
  if (answer == InitAnswer::SucceedInside) FinishInit(true);
  if (answer == InitAnswer::FailInside) FinishInit(false);
}

}  // namespace velqo::test
