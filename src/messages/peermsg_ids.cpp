#include "messages/peermsg_ids.h"

#include "core/guid_key.h"

namespace msgids {

namespace {

[[noreturn]] void Refuse(const char16_t* name) {
    throw XMLBindingException("Document contains an invalid identifier: " + xmlbind::FromXml(name));
}

}  // namespace

// A failed read leaves the fields read so far in the object; a refused identifier is not among
// them, so even a caller that ignores the failure never sees it.

void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::string& field) {
    v(name, field);
    if (!IsGuidText(field)) {
        field.clear();
        Refuse(name);
    }
}

void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::optional<std::string>& field) {
    v(name, field);
    if (field && !field->empty() && !IsGuidText(*field)) {
        field.reset();
        Refuse(name);
    }
}

void GuidField(xmlbind::FieldReader& v, const char16_t* name, std::vector<std::string>& field) {
    const std::size_t first = field.size();
    v(name, field);
    // An empty entry names nothing; it is kept in its place so an answer can report it as an
    // unknown picture, the way a single optional identifier may be empty.
    for (std::size_t i = first; i < field.size(); ++i) {
        if (!field[i].empty() && !IsGuidText(field[i])) {
            field.resize(first);
            Refuse(name);
        }
    }
}

}  // namespace msgids
