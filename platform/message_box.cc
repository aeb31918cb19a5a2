#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

}  // namespace

int PrintMessageBox(std::string_view text, std::string_view caption, unsigned /*flags*/) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  return kIdOk;
}

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  const MessageBoxPresenter& presenter = Presenter();
  if (presenter) return presenter(text, caption, flags);
  return PrintMessageBox(text, caption, flags);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  return std::exchange(Presenter(), std::move(presenter));
}

}  // namespace platform
