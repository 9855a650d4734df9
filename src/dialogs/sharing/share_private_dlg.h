// CSharePrivateDlg: the warning before a private album is shared. It is the no-profile
// warning (CNoProfileDlg) on its own template and banner: 6 "OK" shares, 7 "Cancel" does not;
// given a setting name its "Do not warn me again" box is offered and either button stores 0
// (checked) or 1 in that setting. Escape and the close box end it with IDCANCEL, which the
// caller treats as Cancel (and which stores nothing).
//
// Threading: UI thread only. Ownership: on the caller's stack.
#pragma once

#include "dialogs/account/prompts.h"

inline constexpr int IDD_SHARE_PRIVATE = 14120;

class CSharePrivateDlg : public CNoProfileDlg {
  public:
    CSharePrivateDlg(const char* setting, wxWindow* parent, CLiveOption* store = nullptr);

  protected:
    void BuildTemplate() override;
};
