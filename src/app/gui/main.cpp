#include <wx/app.h>

#include "app/gui/tarvo_wx_app.h"

wxIMPLEMENT_APP(TarvoWxApp);
