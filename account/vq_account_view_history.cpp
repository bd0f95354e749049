// The chooser's history list: up to three rows of stored accounts to select or delete, and the row
// for a new account.
#include <algorithm>

#include "account/account_utils.h"
#include "account/vq_account.h"
#include "account/vq_account_view.h"
#include "engine/base/utf.h"
#include "engine/content/resources.h"
#include "engine/platform/native_bridge.h"

namespace VQ::AccountSystem {

namespace {

template <class T>
T* ChildComponent(engine::Transform* row, std::string_view name) {
  // A null row, a missing child and a missing component all end as null, so callers need a single
  // test.
  engine::Transform* child = row ? row->Find(name) : nullptr;
  return child ? child->sceneObject()->GetComponent<T>() : nullptr;
}

// Replaces the button's run-time listeners by this one; the template's persistent calls stay.
void SetOnlyAction(engine::UIButton* button, std::function<void()> action) {
  // Accepts the null that ChildComponent may return, so a row lacking a button is skipped quietly.
  if (!button) return;
  // The rows are reused each time the list is shown; without the removal, a click would also run
  // the handlers of earlier showings, with their old index or id.
  button->onClick().RemoveAllListeners();
  button->onClick().AddListener(std::move(action));
}

void SetActive(const engine::Component* c, bool active) {
  if (c) c->sceneObject()->SetActive(active);
}

}  // namespace

void VQAccountView::resetAccount() {
  const auto& history = VQAccountManager::accountList().histroyAccounts();
  SetActive(_moreButton.get(), !history.empty());
  VQAccountPtr selected;
  // An index of -1, or one beyond a history that has since shrunk, leaves selected null; that
  // means phone login with an empty input.
  if (_accountIndex >= 0 && static_cast<size_t>(_accountIndex) < history.size())
    selected = history[_accountIndex];
  currnetType = selected ? selected->loginType() : Common::LoginType::Phone;
  ShowIcon();
  ApplyInputMode();
  SetInputText(selected ? selected->displayName() : std::string());
}

void VQAccountView::HideHistory() {
  SetActive(_scrollView.get(), false);
  SetActive(_hideMoreButton.get(), false);
}

void VQAccountView::showScrollView() {
  const auto& history = VQAccountManager::accountList().histroyAccounts();
  const size_t n = history.size();
  if (engine::UIScrollView* list = _scrollView.get()) {
    if (auto* rect = list->GetComponent<engine::UIRect>())
      rect->set_sizeDelta({720, static_cast<float>(n * 100 + 100)});
    list->sceneObject()->SetActive(true);
  }
  SetActive(_hideMoreButton.get(), true);
  // The handlers outlive this call and the view may be gone when they run, so they hold a Ref and
  // test it instead of capturing this.
  engine::Ref<VQAccountView> self(this);
  SetOnlyAction(_hideMoreButton.get(), [self] {
    if (VQAccountView* v = self.get()) v->HideHistory();
  });
  const size_t rows = std::min<size_t>(kHistoryRows, _samplerList.size());
  for (size_t i = 0; i < rows; ++i) {
    engine::Transform* row = _samplerList[i].get();
    if (!row) continue;
    // Rows without an entry are hidden: with two accounts, the row at index 2 goes. They come back
    // through SetActive(true) once the history has grown.
    if (i >= n) {
      row->sceneObject()->SetActive(false);
      continue;
    }
    const VQAccountPtr& account = history[i];
    row->sceneObject()->SetActive(true);
    if (auto* text = ChildComponent<engine::UIText>(row, "Text"))
      text->set_text(engine::Utf8ToUtf16(account->displayName()));
    if (auto* icon = ChildComponent<engine::UIImage>(row, "Icon"))
      icon->set_sprite(
          engine::Resources::Load<engine::Sprite>(Utils::GetIconImageName(account->loginType())));
    // Captured by value, since the loop variable no longer exists when the button is clicked.
    const int index = static_cast<int>(i);
    SetOnlyAction(ChildComponent<engine::UIButton>(row, "Button"), [self, index] {
      VQAccountView* v = self.get();
      if (!v) return;
      v->_accountIndex = index;
      v->resetAccount();
      v->HideHistory();
    });
    // Deletion goes by id, not by index: the history may change while the dialog is open, and the
    // index could then mean another account.
    SetOnlyAction(ChildComponent<engine::UIButton>(row, "DeleteButton"), [self, vqId = account->vqId()] {
      engine::AlertDialogs::Get().Show({"删除确认", "你确定要删除吗？", "确定", "取消",
                                        [self, vqId] {
                                          // Runs before the view is tested, so a confirmed
                                          // deletion takes effect even if the chooser has closed
                                          // meanwhile.
                                          VQAccountManager::DeleteByVqId(vqId);
                                          VQAccountView* v = self.get();
                                          if (!v) return;
                                          // Rebuilds the rows from the shortened history and
                                          // leaves the list open for further deletions.
                                          v->showScrollView();
                                          // Entries after the deleted one move up, so an old index
                                          // could select a neighbour: with 1 selected, deleting
                                          // entry 0 would make 1 the former entry 2. The selection
                                          // is dropped instead.
                                          v->_accountIndex = -1;
                                          v->resetAccount();
                                        },
                                        nullptr});
    });
  }
  engine::Transform* newRow = _newTrans.get();
  SetOnlyAction(newRow ? ChildComponent<engine::UIButton>(newRow, "Button") : nullptr, [self] {
    VQAccountView* v = self.get();
    if (!v) return;
    // With -1, resetAccount empties the input and returns to phone login.
    v->_accountIndex = -1;
    v->resetAccount();
    v->HideHistory();
  });
}

}  // namespace VQ::AccountSystem
