// The settings every pane's HTML tooltip shares (thumbnail viewer, album pane, contact pane,
// main frame): how it shows, its transparency and shadow, no anchor.
#pragma once

class CPPToolTip;

namespace mainwnd {

void SetupTooltipCtrl(CPPToolTip& tooltip);

}  // namespace mainwnd
