/*
 * Lists the wire fields of the album messages and their two record types, one list serving both
 * the reader and the writer. The calls run from top to bottom, so their order is the order in
 * which elements are written. Identifiers go through GuidField, whose overload follows the field's
 * type and which checks the text only on reading.
 */
#include "messages/peermsg_album.h"

#include "messages/peermsg_ids.h"
#include "messages/xml_fields.h"

namespace peermsg {

using msgids::GuidField;

TARVO_XML_FIELDS(AlbumInfo) {
    GuidField(v, u"AlbumGUID", AlbumGUID);
    v(u"Name", Name);
    v(u"Description", Description);
    v(u"Rating", Rating);
    v(u"Type", Type);
    v(u"FileCount", FileCount);
    v(u"ModifiedDate", ModifiedDate);
    v(u"Password", Password);
    v(u"ViewType", ViewType);
    v(u"ImageTypesMap", ImageTypesMap);
}

TARVO_XML_FIELDS(FileInfo) {
    GuidField(v, u"FileGUID", FileGUID);
    v(u"Name", Name);
    v(u"Size", Size);
    v(u"DateTime", DateTime);
    v(u"Type", Type);
    v(u"ResX", ResX);
    v(u"ResY", ResY);
    v(u"MD5", MD5);
    v(u"Rating", Rating);
    v(u"ColorDepth", ColorDepth);
    v(u"ContentTypeFlag", ContentTypeFlag);
    v(u"TypeMap", TypeMap);
    v(u"CategoryMap", CategoryMap);
    v(u"CurrencyFlag", CurrencyFlag);
    v(u"Price", Price);
    v(u"CurrencyDecimals", CurrencyDecimals);
    v(u"RightsFlag", RightsFlag);
    v(u"Rotation", Rotation);
    v(u"Description", Description);
    v(u"OwnerComment", OwnerComment);
    v(u"OwnerRating", OwnerRating);
    v(u"CanDownload", CanDownload);
}

// The list overload applies here: an empty entry stays in its place, while a malformed one cuts
// the list back to its length before the read and throws.
TARVO_XML_FIELDS(GetFileInfo) {
    GuidField(v, u"FileGUID", FileGUID);
}

TARVO_XML_FIELDS(GetFileInfoResponse) {
    v(u"FileInfo", FileInfo);
}

TARVO_XML_FIELDS(GetAlbumInfoList) {}

TARVO_XML_FIELDS(GetAlbumInfoListResponse) {
    v(u"AlbumInfo", AlbumInfo);
}

TARVO_XML_FIELDS(GetAlbumFileList) {
    GuidField(v, u"AlbumGUID", AlbumGUID);
}

TARVO_XML_FIELDS(GetAlbumFileListResponse) {
    GuidField(v, u"AlbumGUID", AlbumGUID);
    GuidField(v, u"FileGUID", FileGUID);
}

TARVO_XML_FIELDS(GetAlbumFileInfoList) {
    GuidField(v, u"AlbumGUID", AlbumGUID);
}

// Each record's own FileGUID is a single required identifier, so unlike an entry of a bare GUID
// list it may not be empty.
TARVO_XML_FIELDS(GetAlbumFileInfoListResponse) {
    GuidField(v, u"AlbumGUID", AlbumGUID);
    v(u"FileInfo", FileInfo);
}

TARVO_XML_FIELDS(AlbumUpdate) {}

TARVO_XML_FIELDS(AlbumUpdateResponse) {}

}  // namespace peermsg
