// The chooser's history list: three rows of five stored accounts, selecting and deleting rows,
// the new-account row.
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"
#include "engine/canvas/rect.h"

namespace velqo::test {
namespace {

using acc::VQAccountManager;
using acc::Common::LoginType;

// The helpers read the same history from two sides, the stored accounts through Names and the
// widgets through RowTexts, so that a test can tell a wrong list from a list that was not redrawn.
class History : public AccountUITest {
 protected:
  void Open() {
    VQAccountManager::set_isAgreed(true);
    acc::VQAccountApi::OpenAccountUI();
    Step();
  }
  engine::Transform* Row(int i) { return chooser()->_samplerList[i].get(); }
  template <class T>
  T* InRow(int i, const char* child) {
    // Gives null both for a missing child and for a child without the component, so a test that
    // uses the result directly relies on the row's child names.
    engine::Transform* t = Row(i)->Find(child);
    return t ? t->sceneObject()->GetComponent<T>() : nullptr;
  }
  // Looks at the object's own switch only; a widget that is switched on inside a hidden parent
  // still counts as shown.
  bool Shown(const engine::Component* c) { return c && c->sceneObject()->activeSelf(); }
  bool ListShown() { return Shown(chooser()->_scrollView.get()) && Shown(chooser()->_hideMoreButton.get()); }
  engine::Vector2 ListSize() { return chooser()->_scrollView->GetComponent<engine::UIRect>()->sizeDelta(); }
  std::vector<std::string> RowTexts() {
    std::vector<std::string> out;
    // A hidden row reads "-" whatever its label holds, so text left over from an earlier showing
    // cannot pass for an entry.
    for (int i = 0; i < 3; ++i)
      out.push_back(Row(i)->sceneObject()->activeSelf() ? Text(InRow<engine::UIText>(i, "Text")) : "-");
    return out;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& a : VQAccountManager::accountList().histroyAccounts()) out.push_back(a->displayName());
    return out;
  }
};

TEST_F(History, FiveAccountsListThreeRowsAndARowSelectsItsEntry) {
  Initialize();
  // The phone login comes last and the history puts the newest login first. Row 0 is therefore the
  // phone account, and row 1 is the last QQ login, which the selection below needs.
  for (int i = 0; i < 4; ++i) ThirdLogin("open" + std::to_string(i), "qq", "Q" + std::to_string(i));
  PhoneLogin("13812345678");
  const auto names = Names();
  ASSERT_EQ(names.size(), 5u);
  Open();
  auto* v = chooser();
  EXPECT_FALSE(ListShown());
  Press(v->_moreButton.get());
  EXPECT_TRUE(ListShown());
  // The heights in these tests fit 100 for each stored account plus 100 more: five accounts give
  // 600, one gives 200 and none gives 100. The height follows the stored count, not the three rows
  // in view.
  EXPECT_EQ(ListSize(), (engine::Vector2{720, 600}));
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{names[0], names[1], names[2]}));
  for (int i = 0; i < 3; ++i) {
    const auto& account = VQAccountManager::accountList().histroyAccounts()[i];
    const engine::Sprite* icon = InRow<engine::UIImage>(i, "Icon")->sprite();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), acc::Utils::GetIconImageName(account->loginType()));
  }

  // Row 1 is a QQ account: its nickname, read-only.
  const auto selected = VQAccountManager::accountList().histroyAccounts()[1];
  ASSERT_EQ(selected->loginType(), LoginType::QQ);
  Press(InRow<engine::UIButton>(1, "Button"));
  EXPECT_EQ(v->_accountIndex, 1);
  EXPECT_EQ(v->currnetType, LoginType::QQ);
  EXPECT_EQ(Text(v->_phoneNumber.get()), selected->displayName());
  EXPECT_TRUE(v->_phoneNumber->readOnly());
  EXPECT_EQ(v->_phoneNumber->characterLimit(), 30);
  EXPECT_FALSE(ListShown());

  // The hide button hides the list; each showing replaces the buttons' run-time listeners and
  // keeps their stored calls.
  auto* rowButton = InRow<engine::UIButton>(2, "Button");
  // A second button with a counter stands in for a call stored with the row button. It makes
  // visible whether such a call survives when the listeners are replaced.
  auto* stored = engine::SceneObject::Create("Stored")->AddComponent<engine::UIButton>();
  int storedCalls = 0;
  stored->onClick().AddListener([&] { ++storedCalls; });
  rowButton->onClick().AddPersistentCall({engine::Ref<engine::Object>(stored), "", "Press", {}});
  Press(v->_moreButton.get());
  Press(v->_hideMoreButton.get());
  EXPECT_FALSE(ListShown());
  Press(v->_moreButton.get());
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{names[0], names[1], names[2]}));
  for (engine::UIButton* b :
       {rowButton, InRow<engine::UIButton>(2, "DeleteButton"), v->_hideMoreButton.get()}) {
    // The list has been shown three times by now. Adding a listener at each showing would leave
    // three here, and one press would then select or delete several times.
    EXPECT_EQ(b->onClick().listenerCount(), 1u);
  }
  EXPECT_EQ(rowButton->onClick().persistentCallCount(), 1u);
  // One press has to do both things: run the stored call and select row 2.
  Press(rowButton);
  EXPECT_EQ(storedCalls, 1);
  EXPECT_EQ(v->_accountIndex, 2);
  EXPECT_FALSE(ListShown());
}

TEST_F(History, DeletingARowAsksFirstAndRebuildsTheList) {
  Initialize();
  ThirdLogin("open-a", "qq", "A");
  ThirdLogin("open-b", "qq", "B");
  const std::string current = VQAccountManager::current()->vqId();
  Open();
  auto* v = chooser();
  Press(v->_moreButton.get());
  ASSERT_EQ(RowTexts(), (std::vector<std::string>{"B", "A", "-"}));
  // The dialogs are compared with this starting count, so any shown earlier do not matter.
  const int before = engine::AlertDialogs::Get().shownCount();

  Press(InRow<engine::UIButton>(0, "DeleteButton"));
  ASSERT_EQ(engine::AlertDialogs::Get().shownCount(), before + 1);
  EXPECT_EQ(dialog()->title, "删除确认");
  EXPECT_EQ(dialog()->message, "你确定要删除吗？");
  EXPECT_EQ(dialog()->positiveLabel, "确定");
  EXPECT_EQ(dialog()->negativeLabel, "取消");
  // Declining must leave both the history and the current login as they were.
  Answer(engine::DialogButton::Negative);
  EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(VQAccountManager::currentAccountId(), current);

  Press(InRow<engine::UIButton>(0, "DeleteButton"));
  // Answered without an argument, the dialog is accepted, and only now is the entry removed.
  Answer();
  EXPECT_EQ(Names(), std::vector<std::string>{"A"});
  EXPECT_EQ(VQAccountManager::current(), nullptr) << "the current account was the one deleted";
  // The rows are right without another press on the more button: a deletion rebuilds the open list
  // itself. A is not made current in B's place, and the entry field goes back to an empty phone
  // login.
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{"A", "-", "-"}));
  EXPECT_EQ(ListSize(), (engine::Vector2{720, 200}));
  EXPECT_EQ(v->_accountIndex, -1);
  EXPECT_EQ(Text(v->_phoneNumber.get()), "");
  EXPECT_EQ(v->currnetType, LoginType::Phone);

  // Deleting an entry that is not current keeps the current account.
  ThirdLogin("open-c", "qq", "C");
  // The login of C happened behind the open chooser; pressing more again fills the rows from the
  // stored history, newest first.
  Press(v->_moreButton.get());
  ASSERT_EQ(RowTexts(), (std::vector<std::string>{"C", "A", "-"}));
  Press(InRow<engine::UIButton>(1, "DeleteButton"));
  Answer();
  EXPECT_EQ(Names(), std::vector<std::string>{"C"});
  EXPECT_EQ(VQAccountManager::current()->displayName(), "C");
  // The last one: the more button goes.
  Press(InRow<engine::UIButton>(0, "DeleteButton"));
  // The list is still open after the deletion before it, so row 0 could be pressed directly. With
  // no account left there is nothing to unfold, hence no more button.
  Answer();
  EXPECT_FALSE(Shown(v->_moreButton.get()));
  EXPECT_EQ(ListSize(), (engine::Vector2{720, 100}));
}

TEST_F(History, AWeChatAccountIsReadOnlyUntilTheNewAccountRow) {
  Initialize();
  ThirdLogin("open-w", "weixin", "微信昵称");
  PhoneLogin("13812345678");
  Open();
  auto* v = chooser();
  // The chooser opens on the latest login, here the phone account, so the field starts out
  // editable.
  ASSERT_EQ(v->currnetType, LoginType::Phone);
  EXPECT_FALSE(v->_phoneNumber->readOnly());
  Press(v->_moreButton.get());
  ASSERT_EQ(RowTexts(), (std::vector<std::string>{"13812345678", "微信昵称", "-"}));
  Press(InRow<engine::UIButton>(1, "Button"));
  EXPECT_EQ(Text(v->_phoneNumber.get()), "微信昵称");
  EXPECT_EQ(v->currnetType, LoginType::WeiXin);
  EXPECT_TRUE(v->_phoneNumber->readOnly());
  EXPECT_EQ(v->_phoneNumber->characterLimit(), 30);
  EXPECT_EQ(v->_iconImage->sprite()->name(), "Textures/weixin_2");

  Press(v->_moreButton.get());
  // The new-account row is an object of its own and not one of the three sampled rows, so it is
  // reached through _newTrans.
  engine::Transform* newRow = v->_newTrans.get();
  Press(newRow->Find("Button")->sceneObject()->GetComponent<engine::UIButton>());
  EXPECT_EQ(v->_accountIndex, -1);
  EXPECT_EQ(v->currnetType, LoginType::Phone);
  EXPECT_EQ(Text(v->_phoneNumber.get()), "");
  EXPECT_FALSE(v->_phoneNumber->readOnly());
  // The limit has to come back from the 30 used for nicknames to 11, the length of a number such
  // as 13812345678; otherwise the field would accept longer input after a nickname was shown.
  EXPECT_EQ(v->_phoneNumber->characterLimit(), 11);
  EXPECT_EQ(static_cast<int>(v->_phoneNumber->contentType()), 2) << "whole numbers";
  EXPECT_EQ(v->_iconImage->sprite()->name(), "Textures/phone_2");
  EXPECT_FALSE(ListShown());
  // Both accounts are still stored: choosing the new-account row clears the selection, not the
  // history.
  EXPECT_TRUE(Shown(v->_moreButton.get()));
}

}  // namespace
}  // namespace velqo::test
