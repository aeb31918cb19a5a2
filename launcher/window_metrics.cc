/*
 * Computes the launcher window's first outer size and its centred origin; for example, a 400×300
 * client gives a 406×329 outer size.
 */
#include "launcher/window_metrics.h"

namespace launcher {

platform::CSize OuterSizeForClient(platform::CSize client) {
  return {client.cx + 2 * kDialogFrameWidth, client.cy + kCaptionHeight + 2 * kDialogFrameWidth};
}

platform::CPoint CentredOrigin(const platform::CRect& work, platform::CSize outer) {
  return {work.left + (work.right - work.left - outer.cx) / 2,
          work.top + (work.bottom - work.top - outer.cy) / 2};
}

}  // namespace launcher
