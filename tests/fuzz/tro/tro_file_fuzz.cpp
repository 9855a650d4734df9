// A ".tro" invitation file as the program reads one the user opened: any bytes in a file, read
// through the file channel (the bounded reader and the file's budget), then each invitation
// through the row the import fills, and the package written back to a file and read again to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/db_tables.h"
#include "fuzz_files.h"
#include "messages/package_document.h"
#include "messages/xml_binding.h"
#include "platform/url_opener.h"
#include "services/server/inbox_items.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!InitializeXerces()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzfiles::WriteFile("invite.tro", data, size);
    mxml::TarvoPackage package;
    std::string err;
    if (!ParseFromFile(path, package, &err)) return 0;

    for (const mxml::EmailInvite& invite : package.EmailInvite) {
        if (invite.Sender && invite.InviteContentContainer) {
            CT_InBox row;
            services::FillInviteInboxRow(&row, invite, *invite.Sender, *invite.InviteContentContainer);
        }
        (void)platform::IsOpenableUrl(invite.WebPresenceURL);
    }

    std::string once;
    if (!SerializeToString(package, &once, &err)) return 0;  // a character XML 1.0 cannot carry
    fuzzfiles::WriteFile("invite.tro", once.data(), once.size());
    mxml::TarvoPackage again;
    if (!ParseFromFile(path, again, &err)) {
        std::fprintf(stderr, "written package does not read back: %s\n%s\n", err.c_str(), once.c_str());
        std::abort();
    }
    std::string twice;
    if (!SerializeToString(again, &twice, &err) || twice != once) {
        std::fprintf(stderr, "second writing differs:\n%s\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}
