// Inside the messages library only: identifier fields of the peer and package documents.
// Their text comes from another machine or a downloaded file, so a reader refuses a document
// whose GUID field is not 32 hexadecimal digits before any caller can take the value for a
// key, a file name or a query. Writing is unchanged: our own identifiers are already well
// formed, and the text goes out as it stands (no case change, so documents reproduce).
//
// Used in a field list in place of the plain call:
//
//     TARVO_XML_FIELDS(GetAlbumFileList) {
//         GuidField(v, u"AlbumGUID", AlbumGUID);
//     }
//
// With the writer these are the plain field calls; with the reader they read the field and
// then check it. Threading: stateless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messages/xml_fields.h"

namespace msgids {

template <class Visitor, class Field>
void GuidField(Visitor& v, const char16_t* name, Field& field) {
    v(name, field);
}

// With the reader: a text that is not 32 hexadecimal digits (either case) throws
// XMLBindingException "Document contains an invalid identifier: <name>"; the refused text is
// neither repeated nor kept in the field.

// A required identifier.
void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::string& field);
// An optional identifier: absent, present and empty (meaning "none"), or a GUID.
void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::optional<std::string>& field);
// A list of identifiers: every entry is checked; an empty entry is kept as an empty text (it
// names nothing), any other malformed one refuses the document.
void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::vector<std::string>& field);

}  // namespace msgids
