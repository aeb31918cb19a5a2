#pragma once
// CStandardDialog: the companion laid exactly over a translucent window. Its
// own background is painted in a key colour that the window system shows as
// fully transparent (and click-through), so only its controls and text
// appear over the translucent window's picture. OK and Cancel close the
// pair: the owner (the translucent window) first, then this dialog.
//
// Thread: user-interface thread only.

#include "platform/dialog.h"

namespace launcher {

class CTranslucentDialog;

class CStandardDialog : public platform::CDialog {
 public:
  // `key_color` is 0x00BBGGRR (platform::RGB); `parent` owns the window.
  CStandardDialog(int resource_id, platform::Color key_color, platform::CDialog* parent);
  ~CStandardDialog() override;

  // Destroys the companion's own controls and resources; nothing here.
  virtual void ReleaseContent() {}

  void SetPartner(CTranslucentDialog* partner) { partner_ = partner; }
  CTranslucentDialog* GetPartner() const { return partner_; }
  platform::Color GetKeyColor() const { return key_color_; }
  int GetResourceId() const { return resource_id_; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // Sends the owner a close request, handled before this returns.
  void CloseOwner();

  const int resource_id_;
  const platform::Color key_color_;
  CTranslucentDialog* partner_ = nullptr;
};

}  // namespace launcher
