#include "launcher/standard_dialog.h"

namespace launcher {

CStandardDialog::CStandardDialog(int resource_id, platform::Color key_color,
                                 platform::CDialog* parent)
    : platform::CDialog(parent), resource_id_(resource_id), key_color_(key_color) {}

CStandardDialog::~CStandardDialog() = default;

bool CStandardDialog::OnInitDialog() {
  platform::CDialog::OnInitDialog();
  // The key brush: the dialog's own background is the key colour, which the
  // colour key then makes invisible and click-through.
  SetBackgroundColor(key_color_);
  SetLayeredColorKey(key_color_);
  // Like an owned window: the owner stands for the pair in the task bar.
  if (GetOwner()) SetShowInTaskbar(false);
  return true;
}

void CStandardDialog::CloseOwner() {
  platform::CDialog* owner = GetOwner();
  if (owner && owner->IsWindow()) owner->SendCloseRequest();
}

void CStandardDialog::OnOK() {
  CloseOwner();
  platform::CDialog::OnOK();
}

void CStandardDialog::OnCancel() {
  CloseOwner();
  platform::CDialog::OnCancel();
}

}  // namespace launcher
