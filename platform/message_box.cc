/*
 * Routes each message box to the LAUNCHER_AUTOMATION answer, else to an installed presenter, else
 * to a standard-error print, in that order. The presenter is one function-local static that
 * MessageBox and SetMessageBoxPresenter share.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform {
namespace {

MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

}  // namespace

int PrintMessageBox(std::string_view text, std::string_view caption, unsigned /*flags*/) {
  // The views need not end in a NUL, so their lengths go through %.*s.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  return kIdOk;
}

std::optional<int> AutomationAnswer() {
  const char* value = std::getenv("LAUNCHER_AUTOMATION");
  if (!value) return std::nullopt;
  const std::string_view v(value);
  if (v == "ok") return kIdOk;
  if (v == "cancel") return kIdCancel;
  return std::nullopt;
}

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  if (const std::optional<int> answer = AutomationAnswer()) {
    PrintMessageBox(text, caption, flags);
    // Only the low nibble (the buttons) counts. kMbConfirm 0x3101 gives 1, OK/Cancel, so the
    // requested answer is returned. 0 is an OK-only box, answered OK even under "cancel".
    return (flags & 0xF) == kMbOk ? kIdOk : *answer;
  }
  const MessageBoxPresenter& presenter = Presenter();
  if (presenter) return presenter(text, caption, flags);
  return PrintMessageBox(text, caption, flags);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  return std::exchange(Presenter(), std::move(presenter));
}

}  // namespace platform
