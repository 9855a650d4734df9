// The dialog that takes the previous version's database over (once, at the first start of
// this release): it shows what is being converted while a worker converts, then the
// outcome, and closes by itself. It cannot be cancelled.
#pragma once

#include <string>

#include "app/seams.h"

// Runs the conversion dialog modally; returns when the conversion has ended.
void RunDBConvertDlg(const std::string& old_folder, const std::string& new_folder);

// The application object's view of the conversion.
class ConversionSeam : public IDatabaseConversionSeam {
public:
    bool IsOldDataFolderComplete(const std::string& folder) override;
    bool IsDataFolderComplete(const std::string& folder) override;
    void RunDBConvertDlg(const std::string& old_folder, const std::string& new_folder) override;
};
