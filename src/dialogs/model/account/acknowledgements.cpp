/*
 * Supplies the texts for read-only viewers: fixed acknowledgement lines, a document shipped with
 * the program, and a small HTML page built for an address that did not load. The functions do not
 * depend on each other and can be called in any order. Only the document loader touches the disk,
 * and it does so only when no compiled-in page was found.
 */
#include "dialogs/model/account/acknowledgements.h"

#include <fstream>
#include <sstream>

#include "controls/model/resources.h"
#include "core/paths.h"
#include "core/text_helpers.h"

namespace dialogs {

const char* AcknowledgementTrademarkLine() { return "Tarvo is a trademark of Qarn."; }

const char* AcknowledgementIntro() {
    return "Tarvo uses code based in part on works produced by the following individuals and groups. Their "
           "contribution is gratefully acknowledged:";
}

const std::vector<std::string>& AcknowledgementLines() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost no copying.
    static const std::vector<std::string> lines = {
        "wxWidgets, the cross-platform GUI library, under the wxWindows Library Licence.",
        "The Independent JPEG Group's JPEG software, through libjpeg-turbo. This software is based in part on the "
        "work of the Independent JPEG Group.",
        "libpng, the PNG reference library.",
        "LibTIFF, the TIFF library, copyright Sam Leffler and Silicon Graphics, Inc.",
        "GIFLIB, the GIF library.",
        "libexif, the EXIF tag library.",
        "zlib, by Jean-loup Gailly and Mark Adler.",
        "Crypto++, the C++ class library of cryptographic schemes.",
        "gSOAP, the SOAP toolkit, copyright Robert A. van Engelen, Genivia Inc.",
        "libcurl, the URL transfer library, copyright Daniel Stenberg.",
        "OpenSSL, the SSL/TLS toolkit, through libcurl. This product includes software developed by the OpenSSL "
        "Project for use in the OpenSSL Toolkit.",
        "Xerces-C++, the XML parser of the Apache Software Foundation.",
        "SQLite, the embedded SQL database (public domain), with the SQLite ODBC driver and unixODBC.",
        "MiniUPnPc, the UPnP client library, copyright Thomas Bernard.",
        "libsecret, the desktop's secret store client; libcanberra, the event sound library; libX11 and libXss "
        "of the X Window System.",
    };
    return lines;
}

std::string LoadShippedDocument(int page_id, const std::string& file_name) {
    if (page_id) {
        // A page id that finds nothing is no error; the search goes on with the file.
        const controls::ResourceData page = controls::FindResourceQuietly(controls::ResourceKind::kPage, page_id);
        // The length is passed along, so the copy does not rely on a terminating zero.
        if (page) return std::string(reinterpret_cast<const char*>(page.data), page.size);
    }
    std::string folder;
    // An empty name is refused first, since the path built from it would be the folder itself.
    if (file_name.empty() || !GetModuleDirectory(&folder)) return {};
    // Binary mode hands the bytes on unchanged. An empty file gives the same "" as one that cannot
    // be opened.
    std::ifstream in(folder + "/" + file_name, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string UnreachablePageHtml(const std::string& title, const std::string& url, const std::string& cause) {
    std::string page = "<html><body><h3>" + EscapeHtmlText(title) + "</h3><p>This page cannot be reached: <b>" +
                       EscapeHtmlText(url) + "</b></p>";
    // Without a cause the paragraph is left out, so the page shows no empty gap.
    if (!cause.empty()) page += "<p>" + EscapeHtmlText(cause) + "</p>";
    page += "<p>Check the connection to the Internet, then open it again.</p></body></html>";
    return page;
}

}  // namespace dialogs
