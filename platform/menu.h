#pragma once
// A pop-up menu: a list of items with command ids, shown by
// CDialog::TrackPopupMenu.

#include <string>
#include <vector>

namespace platform {

struct MenuItem {
  int id = 0;            // command id; 0 for a separator
  std::string text;      // UTF-8
  bool checked = false;  // shows a check mark
  bool enabled = true;
  bool separator = false;
};

class CMenu {
 public:
  void AppendMenu(int id, std::string text, bool checked = false) {
    items_.push_back({id, std::move(text), checked, true, false});
  }
  void AppendSeparator() { items_.push_back({0, {}, false, false, true}); }
  void CheckMenuItem(int id, bool checked) {
    for (MenuItem& item : items_) {
      if (item.id == id) item.checked = checked;
    }
  }
  void EnableMenuItem(int id, bool enabled) {
    for (MenuItem& item : items_) {
      if (item.id == id) item.enabled = enabled;
    }
  }
  const std::vector<MenuItem>& items() const { return items_; }
  size_t GetMenuItemCount() const { return items_.size(); }

 private:
  std::vector<MenuItem> items_;
};

}  // namespace platform
