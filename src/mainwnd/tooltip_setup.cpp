#include "mainwnd/tooltip_setup.h"

#include "controls/markup/tooltip.h"

namespace mainwnd {

void SetupTooltipCtrl(CPPToolTip& tooltip) {
    tooltip.SetDefaultBehaviour(1);
    tooltip.SetDefaultEffect(0, 5);
    tooltip.SetTransparency(10);
    tooltip.SetShadow(6, 6, 50, true, 7, 7);
    // The anchor sizes: the panes' tooltips have no anchor.
    for (int index = 4; index <= 8; ++index) tooltip.SetSize(index, 0);
}

}  // namespace mainwnd
