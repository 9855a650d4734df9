// The service double's public picture index: what each member's sign-in offers for public
// search (PublicShareFileNotify, kept per member, the latest notice of a picture winning), and
// the two searches over it (PublicSearch).
//
// A search by words finds the pictures whose name, description or album texts hold every word
// of the text (letter case aside; "*" finds every picture). A search by likeness compares the
// find-alike signatures: a coefficient is shared when both signatures chose the same position
// with the same sign in the same colour channel (48 in all); a picture sharing at least half of
// them is found, ranked by how many it does not share (0 for an exact copy), so the likest
// comes first as the program sorts. Pictures rated "9999" are found only by a search that asks
// for adult content. Only members signed in here are searched, as the service lists only
// pictures whose owner can send them.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>

#include "service_double.h"
#include "service_double_detail.h"

namespace testsupport {

using namespace double_detail;

namespace {

constexpr int kCoefficientsPerChannel = 16;
constexpr int kChannelBytes = 8 + 2 * kCoefficientsPerChannel + 4;
constexpr int kSignatureBytes = 3 * kChannelBytes;
constexpr int kAlikeAtLeast = 3 * kCoefficientsPerChannel / 2;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The 132 bytes of a signature's Base64 text; empty when it is not one.
std::vector<std::uint8_t> SignatureBytes(const std::string& text) {
    std::vector<std::uint8_t> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < kSignatureBytes) return {};
    out.resize(kSignatureBytes);
    return out;
}

// The coefficients two signatures share (position and sign, channel by channel).
int SharedCoefficients(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int shared = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint8_t* x = a.data() + channel * kChannelBytes + 8;
        const std::uint8_t* y = b.data() + channel * kChannelBytes + 8;
        auto signs = [](const std::uint8_t* p) {
            const std::uint8_t* s = p + 2 * kCoefficientsPerChannel;
            return static_cast<std::uint32_t>(s[0] | s[1] << 8 | s[2] << 16 | static_cast<std::uint32_t>(s[3]) << 24);
        };
        const std::uint32_t xs = signs(x), ys = signs(y);
        for (int i = 0; i < kCoefficientsPerChannel; ++i) {
            const int xp = x[2 * i] | x[2 * i + 1] << 8;
            for (int j = 0; j < kCoefficientsPerChannel; ++j) {
                const int yp = y[2 * j] | y[2 * j + 1] << 8;
                if (xp == yp && ((xs >> i) & 1) == ((ys >> j) & 1)) ++shared;
            }
        }
    }
    return shared;
}

}  // namespace

bool ServiceDouble::AnswerPublic(const HttpRequest& request, HttpResponse* response) {
    const std::string& body = request.body;
    const std::string sender = Sender(request);
    auto user = users_.find(sender);
    const std::string name = user == users_.end() ? std::string("?") : user->second.username;
    if (HasElement(body, "PublicShareFileNotify")) {
        int files = 0;
        for (const std::string& block : AllElementBlocks(body, "SharedFile")) {
            SharedPicture picture;
            picture.file = XmlElementText(block, "FileGUID");
            if (picture.file.empty()) continue;
            picture.owner = sender;
            picture.name = XmlElementText(block, "Name");
            picture.description = XmlElementText(block, "FileDescription");
            picture.md5 = XmlElementText(block, "MD5");
            picture.rating = XmlElementText(block, "RatingFlag");
            picture.type_map = XmlElementText(block, "TypeMap");
            picture.content = XmlElementText(block, "ContentTypeFlag");
            picture.albums = AllElementTexts(block, "AlbumDescription");
            for (const std::string& signature : AllElementBlocks(block, "FindAlikeSignature")) {
                if (picture.signature.empty()) picture.signature = XmlElementText(signature, "Data");
            }
            shared_[sender + picture.file] = std::move(picture);
            ++files;
        }
        heard_.push_back("PublicShareFileNotify " + name + " " + std::to_string(files));
        response->body = Reply("<PublicShareFileNotifyResponse/>");
        return true;
    }
    if (!HasElement(body, "PublicSearch")) return false;
    const bool adult = XmlElementText(body, "RatingFlag") == "9999";
    std::vector<std::string> words;
    {
        const std::vector<std::string> searches = AllElementBlocks(body, "TextSearch");
        std::istringstream in(Lower(XmlElementText(searches.empty() ? std::string() : searches[0], "Text")));
        for (std::string word; in >> word;) words.push_back(word);
    }
    std::vector<std::uint8_t> query;
    for (const std::string& block : AllElementBlocks(body, "FindAlikeSignature")) {
        if (query.empty()) query = SignatureBytes(XmlElementText(block, "Data"));
    }
    struct Hit {
        int rank;
        const SharedPicture* picture;
    };
    std::vector<Hit> hits;
    for (const auto& [key, picture] : shared_) {
        auto owner = users_.find(picture.owner);
        if (owner == users_.end() || !owner->second.signed_in) continue;
        if (picture.rating == "9999" && !adult) continue;
        if (!query.empty()) {
            const std::vector<std::uint8_t> theirs = SignatureBytes(picture.signature);
            if (theirs.empty()) continue;
            const int shared = SharedCoefficients(query, theirs);
            if (shared >= kAlikeAtLeast) hits.push_back({3 * kCoefficientsPerChannel - shared, &picture});
            continue;
        }
        if (words.empty()) continue;
        std::string texts = Lower(picture.name + " " + picture.description);
        for (const std::string& album : picture.albums) texts += " " + Lower(album);
        const bool all = words.size() == 1 && words[0] == "*";
        bool match = true;
        for (const std::string& word : words) match = match && (all || texts.find(word) != std::string::npos);
        if (match) hits.push_back({0, &picture});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.rank < b.rank; });
    std::string inner = "<SearchVersion>0001</SearchVersion>";
    for (const Hit& hit : hits) {
        const SharedPicture& p = *hit.picture;
        const User& u = users_.at(p.owner);
        inner += "<SearchResult><PeerGUID>" + u.guid + "</PeerGUID><Username>" + Escape(u.username) +
                 "</Username><Alias>" + Escape(u.alias.empty() ? u.username : u.alias) + "</Alias><PeerMachineGUID>" +
                 u.machine + "</PeerMachineGUID><ExternalIPAddress>" + u.address + "</ExternalIPAddress><ExternalPort>" +
                 std::to_string(u.port) + "</ExternalPort><InternalIPAddress>" + u.address +
                 "</InternalIPAddress><InternalPort>" + std::to_string(u.port) +
                 "</InternalPort><RouterHostname>127.0.0.1</RouterHostname><RouterPort>" +
                 std::to_string(router_port_) + "</RouterPort><IsFirewalled>false</IsFirewalled>";
        for (const std::string& album : p.albums) inner += "<AlbumDescription>" + Escape(album) + "</AlbumDescription>";
        inner += "<FileGUID>" + p.file + "</FileGUID><Name>" + Escape(p.name) + "</Name><MD5>" + Escape(p.md5) +
                 "</MD5><ContentTypeFlag>" + Escape(p.content) + "</ContentTypeFlag><TypeMap>" + Escape(p.type_map) +
                 "</TypeMap><RatingFlag>" + Escape(p.rating.empty() ? std::string("0001") : p.rating) +
                 "</RatingFlag><FileDescription>" + Escape(p.description) +
                 "</FileDescription><CanDownload>true</CanDownload><Ranking>" + std::to_string(hit.rank) +
                 "</Ranking></SearchResult>";
    }
    heard_.push_back("PublicSearch " + name + " " + std::to_string(hits.size()));
    response->body = Reply("<PublicSearchResponse>" + inner + "</PublicSearchResponse>");
    return true;
}

}  // namespace testsupport
