/*
 * Runs the registered confirmers as a chain over one shared context, and checks the current
 * account's age against a limit. The chain keeps an index into the live static list; a Pass answer
 * moves it on one place and asks the next confirmer. Any other answer, or the end of the list,
 * finishes it and calls the caller's action.
 */
#include "account/login_confirm.h"

#include <algorithm>

#include "account/account_utils.h"
#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "engine/platform/wall_clock.h"

namespace VQ::AccountSystem {

void VQAccountApi::RegisterLoginConfirmer(AccountLoginConfirmer confirmer) {
  _accountLoginConfirmers.push_back(std::move(confirmer));
}

void VQAccountApi::UnregisterLoginConfirmer(const AccountLoginConfirmer& confirmer) {
  // Takes out the first equal entry only, so a confirmer registered twice needs two calls; an
  // unknown one changes nothing.
  auto it = std::find(_accountLoginConfirmers.begin(), _accountLoginConfirmers.end(), confirmer);
  if (it != _accountLoginConfirmers.end()) _accountLoginConfirmers.erase(it);
}

void VQAccountApi::TestAccountLoginConfirm(std::string preAccountId, std::string targetAccountId,
                                           ConfirmLoginAction confirmAction) {
  struct Chain {
    size_t index = 0;
    bool ended = false;
    ConfirmLoginAction done;
    std::weak_ptr<AccountLoginConfirmContext> context;
    void Check() {
      if (ended) return;
      if (index >= _accountLoginConfirmers.size()) {
        Finish(ConfirmType::Pass);
        return;
      }
      const AccountLoginConfirmer confirmer = _accountLoginConfirmers[index];  // may unregister itself
      if (auto c = context.lock()) confirmer(c);
    }
    void Finish(ConfirmType type) {
      ended = true;
      if (done) done(type);
    }
  };
  auto chain = std::make_shared<Chain>();
  chain->done = std::move(confirmAction);
  // The context holds the chain; the chain only sees the context, so a confirmer that keeps the
  // context keeps the chain and nothing else does.
  auto context = std::make_shared<AccountLoginConfirmContext>([chain](ConfirmType type) {
    // An answer after the end is dropped, so the done action cannot run twice.
    if (chain->ended) return;
    if (type == ConfirmType::Pass) {
      ++chain->index;
      chain->Check();
    } else {
      chain->Finish(type);
    }
  });
  context->preAccountId = std::move(preAccountId);
  context->targetAccountId = std::move(targetAccountId);
  // Must be set before Check, which locks this pointer to call the confirmer. With no confirmers,
  // Check ends at once with Pass.
  chain->context = context;
  chain->Check();
}

// No account, or a birthday of MinDateTime, fails whatever the limit; an age equal to the limit
// passes.
bool VQAccountApi::CheckAgePass(float ageLimit) {
  const VQAccountPtr account = VQAccountManager::current();
  if (!account || account->birthday() == MinDateTime()) return false;
  const DateTime now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(engine::WallClock::Get().localNow());
  return ageLimit <= Utils::FractionalAge(account->birthday(), now);
}

}  // namespace VQ::AccountSystem
