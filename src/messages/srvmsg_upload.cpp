/*
 * Maps the coupon, hosting allowance, inquiry and upload session messages to XML elements, and
 * builds the inquiry that precedes an upload. MakeUploadInquiry names each rendition by picture
 * position; the reply's RequiredFiles lists identifiers, which lead back to the pictures through
 * the same two naming functions.
 */
#include "messages/srvmsg_upload.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(ClaimCoupon) {
    v(u"Coupon", Coupon);
}

TARVO_XML_FIELDS(ClaimCouponResponse) {}
TARVO_XML_FIELDS(GetUploadCapacity) {}

TARVO_XML_FIELDS(Size) {
    v(u"x", x);
    v(u"y", y);
}

TARVO_XML_FIELDS(MaxPreviewRes) {
    v(u"Size", Size);
}

TARVO_XML_FIELDS(DesiredThumbnailRes) {
    v(u"Size", Size);
}

TARVO_XML_FIELDS(GetUploadCapacityResponse) {
    v(u"PrivateAlbumsUsed", PrivateAlbumsUsed);
    v(u"PrivateAlbumsRemaining", PrivateAlbumsRemaining);
    v(u"PublicAlbumsUsed", PublicAlbumsUsed);
    v(u"PublicAlbumsRemaining", PublicAlbumsRemaining);
    v(u"AllowedImagesPerAlbum", AllowedImagesPerAlbum);
    v(u"NumDaysHosted", NumDaysHosted);
    v(u"MaxPreviewRes", MaxPreviewRes);
    v(u"DesiredThumbnailRes", DesiredThumbnailRes);
}

TARVO_XML_FIELDS(UploadInquiryFile) {
    v(u"ID", ID);
    v(u"FileGUID", FileGUID);
    v(u"MD5", MD5);
}

TARVO_XML_FIELDS(UploadInquiryRequest) {
    v(u"UploadInquiryFile", UploadInquiryFile);
}

// ID is a vector here, unlike in UploadInquiryFile: one element per rendition, such as "I0" and
// "T3" for picture 0's preview and picture 3's thumbnail.
TARVO_XML_FIELDS(RequiredFiles) {
    v(u"ID", ID);
}

TARVO_XML_FIELDS(UploadInquiryResponse) {
    v(u"RequiredFiles", RequiredFiles);
}

TARVO_XML_FIELDS(UploadSessionStart) {
    v(u"Ticket", Ticket);
}

TARVO_XML_FIELDS(UploadSessionStartResponse) {
    v(u"Endpoint", Endpoint);
}

TARVO_XML_FIELDS(UploadSessionEnd) {
    v(u"SessionToken", SessionToken);
    v(u"CompletionCode", CompletionCode);
}

TARVO_XML_FIELDS(UploadSessionEndResponse) {}

// The prefix keeps a picture's two renditions apart, since both carry the same number.
std::string PreviewItemId(int n) {
    return "I" + xmlbind::FormatInt(n);
}

std::string ThumbnailItemId(int n) {
    return "T" + xmlbind::FormatInt(n);
}

// Two pictures give I0, T0, I1, T1 with thumbnails and I0, I1 without; no pictures give an empty
// request. Equal pictures are not merged, as the number is the position in the list.
UploadInquiryRequest MakeUploadInquiry(const std::vector<InquiryPicture>& pictures, bool withThumbnails) {
    UploadInquiryRequest request;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int n = static_cast<int>(i);
        // Fill the preview before the thumbnail is added: the next emplace_back may reallocate the
        // vector and leave this reference dangling.
        UploadInquiryFile& preview = request.UploadInquiryFile.emplace_back();
        preview.ID = PreviewItemId(n);
        preview.FileGUID = pictures[i].FileGUID;
        preview.MD5 = pictures[i].PreviewMD5;
        if (withThumbnails) {
            UploadInquiryFile& thumbnail = request.UploadInquiryFile.emplace_back();
            thumbnail.ID = ThumbnailItemId(n);
            thumbnail.FileGUID = pictures[i].FileGUID;
            thumbnail.MD5 = pictures[i].ThumbnailMD5;
        }
    }
    return request;
}

}  // namespace srvmsg
