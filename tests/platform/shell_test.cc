// Message-box automation, key mapping and the tray tip limit.

#include "platform/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/keys.h"
#include "platform/message_box.h"

namespace platform {
namespace {

class AutomationTest : public ::testing::Test {
 protected:
  // Clears the variable and installs an empty presenter after each test, so one test's automation
  // setting cannot reach the next.
  void TearDown() override {
    unsetenv("LAUNCHER_AUTOMATION");
    SetMessageBoxPresenter({});
  }
};

TEST_F(AutomationTest, AnswersBoxesAtOnceAndPrintsThem) {
  int presented = 0;
  // Counts every box that reaches the presenter; automation should answer without ever calling it.
  SetMessageBoxPresenter([&](std::string_view, std::string_view, unsigned) {
    ++presented;
    return kIdOk;
  });
  setenv("LAUNCHER_AUTOMATION", "cancel", 1);
  testing::internal::CaptureStderr();
  // Under "cancel" a confirm box returns kIdCancel, and each answered box is printed to stderr as
  // "title: text".
  EXPECT_EQ(MessageBox("确定退出吗?", "游戏", kMbConfirm), kIdCancel);
  EXPECT_EQ(MessageBox("读取图片失败", "启动失败"), kIdOk);  // OK-only box
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "游戏: 确定退出吗?\n启动失败: 读取图片失败\n");
  setenv("LAUNCHER_AUTOMATION", "ok", 1);
  EXPECT_EQ(MessageBox("x", "y", kMbConfirm), kIdOk);
  EXPECT_EQ(presented, 0);
  // Because an unrecognised value turns automation off, the next box goes to the presenter and the
  // count becomes 1.
  setenv("LAUNCHER_AUTOMATION", "maybe", 1);  // anything else: off
  EXPECT_EQ(AutomationAnswer(), std::nullopt);
  MessageBox("x", "y", kMbConfirm);
  EXPECT_EQ(presented, 1);
}

TEST(Keys, KeysymsMapToVirtualKeys) {
  struct Case {
    uint32_t keysym;
    unsigned vk;
  } cases[] = {
      {0xFF0D, kVkReturn}, {0xFF1B, kVkEscape}, {0xFFBE, kVkF1},   {0xFFC2, kVkF5},
      {0xFFC5, kVkF8},     {0xFFC9, kVkF12},    {0xFF50, kVkHome}, {'a', 'A'},
      {'7', '7'},          {0x20, kVkSpace},    {0x1234, 0},
  };
  // Streaming the keysym names the failing case; lowercase letters map to uppercase codes, and an
  // unknown keysym maps to 0.
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.vk) << c.keysym;
  EXPECT_EQ(KeysymFromVirtualKey(kVkHome), 0xFF50u);
  EXPECT_EQ(KeysymFromVirtualKey(kVkF8), 0xFFC5u);
}

TEST(Tray, TipKeepsAtMost127Characters) {
  EXPECT_EQ(TrimTrayTip("short"), "short");
  std::string chinese;
  for (int i = 0; i < 130; ++i) chinese += "游";
  const std::string cut = TrimTrayTip(chinese);
  // "游" is three UTF-8 bytes, so 130 characters (390 bytes) are cut to 127 characters (381 bytes).
  EXPECT_EQ(cut.size(), 127u * 3);  // whole characters, not bytes
}

}  // namespace
}  // namespace platform
