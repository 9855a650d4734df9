// Every server message and notification class against a golden text written by hand from the
// message tables: each must read its text and write it back byte for byte. The texts fill every
// field, optional ones included, and give lists two entries, so a wrong element name, kind or
// order shows in one of the two directions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "messages/srvmsg.h"
#include "messages/srvnotify.h"
#include "messages/xml_test_support.h"

namespace {

// Feeds one table of golden rows to two tests: a row pairs a factory for a message class with the
// exact text of its root element. The first test parses the text into a fresh node and compares
// what the node writes with the same text; the second cuts the text one direct child at a time and
// parses what is left. Both reach the rows through GoldenCases, which builds them once and hands
// them out read-only, so neither test depends on the other having run. The second test finds
// children by plain string search, so it leans on the strict layout of the texts.
struct GoldenCase {
    // Used only as the label in failure messages, never compared with the XML. It may therefore
    // carry a namespace that the element lacks: the row srvnotify::URL has the root element URL,
    // and the two Action rows differ in this label although both texts start with the same tag.
    const char* name;
    // A factory instead of a ready node, because parsing fills the node: the cutting test needs a
    // new one for each cut. It also keeps the row copyable, which filling a vector from a braced
    // list requires and a unique_ptr member would prevent.
    std::function<std::unique_ptr<SerializableXMLNode>()> make;
    // The root element alone; testxml::Doc adds the rest of the document around it. Children must
    // follow each other with no space or line break between them and carry no attributes, because
    // the cutting test takes the character right after one child as the start of the next. Markup
    // inside a value has to be escaped, as in the Data of ClientRelay, so that a literal angle
    // bracket always belongs to a real tag.
    std::string text;
    // Direct children that may be absent (optional fields, child records, lists).
    std::set<std::string> optional = {};
};

// Gives all classes one common signature, so that Make<T> can be stored in the make field whatever
// T is. T must derive from SerializableXMLNode and be constructible without arguments. The caller
// owns the result and destroys it through the base class, which therefore needs a virtual
// destructor.
template <class T>
std::unique_ptr<SerializableXMLNode> Make() {
    // The unique_ptr<T> converts to the base pointer on return; a T that does not derive publicly
    // from SerializableXMLNode fails to compile here.
    return std::make_unique<T>();
}

// The single source of rows for both tests. To cover another class, add a row with its factory and
// text, and put into the optional set each direct child whose absence must still parse. A required
// child left in that set fails the cutting test, and so does an optional one left out of it.
const std::vector<GoldenCase>& GoldenCases() {
    using namespace srvmsg;
    // Built on the first call and kept until the program ends. The values are picked so that a
    // lossy round trip shows: Speed 0512 must keep its leading zero, Length must carry -1, and
    // Ranking must come back as 0.750000 with six decimals. Lists often pair a full entry with a
    // sparse one, as in ClientLoginResponse, where the second Action has neither PeerGUID nor
    // Data, so an absent field must stay absent when written. An empty text field is expected as
    // an open and close tag pair, whereas a message without children is expected as a single
    // self-closed tag.
    static const std::vector<GoldenCase> cases = {
        // Sign-in, account and pending actions.
        {"CreateAccount", Make<CreateAccount>,
         "<CreateAccount><Username>ann</Username><Password>pw</Password><Email>ann@example.org</Email>"
         "<Alias>Ann</Alias></CreateAccount>"},
        {"CreateAccountResponse",
         Make<CreateAccountResponse>,
         "<CreateAccountResponse><ClientGUID>C1</ClientGUID><SuggestedName>ann1</SuggestedName>"
         "<SuggestedName>ann2</SuggestedName></CreateAccountResponse>",
         {"ClientGUID", "SuggestedName"}},
        {"ValidateAccount", Make<ValidateAccount>,
         "<ValidateAccount><Username>ann</Username><Password>pw</Password></ValidateAccount>"},
        {"ValidateAccountResponse", Make<ValidateAccountResponse>,
         "<ValidateAccountResponse><ClientGUID>C1</ClientGUID></ValidateAccountResponse>"},
        {"ClientLogin",
         Make<ClientLogin>,
         "<ClientLogin><ClientGUID>C1</ClientGUID><MachineGUID>M1</MachineGUID><Version>1.5.0.7</Version>"
         "<Username>ann</Username><Password>pw</Password><InternalIPAddress>192.0.2.7</InternalIPAddress>"
         "<InternalPort>6346</InternalPort><PublicKey>MIGfMA0=</PublicKey><Speed>0512</Speed>"
         "<ISOLanguage>en</ISOLanguage><ISOCountry>US</ISOCountry><SubNetworkID>0</SubNetworkID>"
         "<ProductCodeORGUID>P1</ProductCodeORGUID><ComponentStats>"
         "<ComponentValue><Field>Windows</Field><Value>Debian 12</Value></ComponentValue>"
         "<ComponentValue><Field>ScreenResolution</Field><Value>1280x1024</Value></ComponentValue>"
         "</ComponentStats></ClientLogin>",
         {"ClientGUID", "ComponentStats"}},
        {"ClientLoginResponse",
         Make<ClientLoginResponse>,
         "<ClientLoginResponse><ClientGUID>C1</ClientGUID><RouterHostname>router.example.org</RouterHostname>"
         "<RouterPort>8443</RouterPort><IsFirewalled>true</IsFirewalled>"
         "<Action><ID>A1</ID><PeerGUID>G2</PeerGUID><ActionType>3</ActionType><Length>12</Length>"
         "<Data>&lt;message/&gt;</Data></Action>"
         "<Action><ID>A2</ID><ActionType>6</ActionType><Length>0</Length></Action></ClientLoginResponse>",
         {"Action"}},
        {"ClientLogoff", Make<ClientLogoff>, "<ClientLogoff/>"},
        {"ClientLogoffResponse", Make<ClientLogoffResponse>, "<ClientLogoffResponse/>"},
        {"GetPendingActions", Make<GetPendingActions>, "<GetPendingActions/>"},
        {"GetPendingActionsResponse",
         Make<GetPendingActionsResponse>,
         "<GetPendingActionsResponse><Action><ID>A1</ID><ActionType>6</ActionType><Length>40</Length>"
         "<Data>&lt;Action&gt;&lt;FetchPrePopulatedRoster/&gt;&lt;/Action&gt;</Data></Action>"
         "<Action><ID>A2</ID><PeerGUID>G2</PeerGUID><ActionType>9</ActionType><Length>-1</Length></Action>"
         "</GetPendingActionsResponse>",
         {"Action"}},
        {"PurgeActions",
         Make<PurgeActions>,
         "<PurgeActions><ActionID>A1</ActionID><ActionID>A2</ActionID></PurgeActions>",
         {"ActionID"}},
        {"PurgeActionsResponse", Make<PurgeActionsResponse>, "<PurgeActionsResponse/>"},
        // Roster, peer search and statistics.
        {"GetPrePopulatedRoster", Make<GetPrePopulatedRoster>,
         "<GetPrePopulatedRoster><ISOLanguage>de</ISOLanguage></GetPrePopulatedRoster>"},
        {"GetPrePopulatedRosterResponse",
         Make<GetPrePopulatedRosterResponse>,
         "<GetPrePopulatedRosterResponse><RosterItem><Name>Friends</Name>"
         "<RosterSubItem><Name>Tarvo Team</Name><IsDefault>true</IsDefault><ImageType>0001</ImageType>"
         "<ImageData>https://example.org/t.png</ImageData></RosterSubItem>"
         "<RosterSubItem><Name>Photo Tips</Name><IsDefault>false</IsDefault><ImageType>0002</ImageType>"
         "<ImageData>https://example.org/p.png</ImageData></RosterSubItem>"
         "</RosterItem><RosterItem><Name>Empty</Name></RosterItem></GetPrePopulatedRosterResponse>",
         {"RosterItem"}},
        {"FindPeer", Make<FindPeer>,
         "<FindPeer><SearchText>ann@example.org</SearchText><SearchCode>0002</SearchCode>"
         "<OnlineOnly>false</OnlineOnly><PublicOnly>true</PublicOnly></FindPeer>"},
        {"FindPeerResponse",
         Make<FindPeerResponse>,
         "<FindPeerResponse><Peer><GUID>G1</GUID><Name>Ann Smith</Name><Username>ann</Username>"
         "<Alias>Ann</Alias><Status>0001</Status><AcceptsAdultMaterial>false</AcceptsAdultMaterial></Peer>"
         "<Peer><GUID>G2</GUID><Username>bob</Username><Alias>Bob</Alias><Status>0000</Status>"
         "<AcceptsAdultMaterial>true</AcceptsAdultMaterial></Peer></FindPeerResponse>",
         {"Peer"}},
        {"GetServerStats", Make<GetServerStats>,
         "<GetServerStats><PingDateTime>20240101 10:00:00</PingDateTime></GetServerStats>"},
        {"GetServerStatsResponse", Make<GetServerStatsResponse>,
         "<GetServerStatsResponse><NumberOfClients>12</NumberOfClients>"
         "<TotalFilesSharedPublicly>3400</TotalFilesSharedPublicly>"
         "<TotalBytesSharedPublicly>2147483647</TotalBytesSharedPublicly>"
         "<PingDateTime>20240101 10:00:00</PingDateTime><PongDateTime>20240101 10:00:01</PongDateTime>"
         "</GetServerStatsResponse>"},
        // Network identity and relay.
        {"GetPeerNetworkIdentity",
         Make<GetPeerNetworkIdentity>,
         "<GetPeerNetworkIdentity><PeerGUID>G1</PeerGUID><PeerGUID>G2</PeerGUID></GetPeerNetworkIdentity>",
         {"PeerGUID"}},
        {"GetPeerNetworkIdentityResponse",
         Make<GetPeerNetworkIdentityResponse>,
         "<GetPeerNetworkIdentityResponse><PeerNetworkIdentity><PeerGUID>G1</PeerGUID><Version>1.5.0.7</"
         "Version>"
         "<Alias>Ann</Alias><Username>ann</Username><PublicKey>KEY1</PublicKey><Speed>0512</Speed>"
         "<Status>0001</Status><ISOLanguage>en</ISOLanguage><ISOCountry>US</ISOCountry>"
         "<AcceptsAdultMaterial>false</AcceptsAdultMaterial><NetworkInfo><MachineGUID>M1</MachineGUID>"
         "<IsFirewalled>true</IsFirewalled><ExternalIPAddress>198.51.100.4</ExternalIPAddress>"
         "<ExternalPort>0</ExternalPort><InternalIPAddress>192.0.2.7</InternalIPAddress>"
         "<InternalPort>6346</InternalPort><RouterHostname>router.example.org</RouterHostname>"
         "<RouterPort>8443</RouterPort></NetworkInfo></PeerNetworkIdentity>"
         "<PeerNetworkIdentity><PeerGUID>G2</PeerGUID><Version>1.5.0.6</Version><Alias>Bob</Alias>"
         "<Username>bob</Username><PublicKey>KEY2</PublicKey><Speed>0056</Speed><Status>0000</Status>"
         "<ISOLanguage>fr</ISOLanguage><ISOCountry>FR</ISOCountry>"
         "<AcceptsAdultMaterial>true</AcceptsAdultMaterial></PeerNetworkIdentity>"
         "</GetPeerNetworkIdentityResponse>",
         {"PeerNetworkIdentity"}},
        {"UpdateNetworkIdentity", Make<UpdateNetworkIdentity>,
         "<UpdateNetworkIdentity><Version>1.5.0.7</Version><Alias>Ann</Alias><Email>ann@example.org</Email>"
         "<Password>pw</Password><IPAddress>192.0.2.7</IPAddress><HTTPPort>6346</HTTPPort>"
         "<PublicKey>KEY1</PublicKey><Speed>0512</Speed><ISOLanguage>en</ISOLanguage><ISOCountry>US</"
         "ISOCountry>"
         "<AcceptsAdultMaterial>false</AcceptsAdultMaterial></UpdateNetworkIdentity>"},
        {"UpdateNetworkIdentityResponse", Make<UpdateNetworkIdentityResponse>,
         "<UpdateNetworkIdentityResponse/>"},
        {"ClientRelay",
         Make<ClientRelay>,
         "<ClientRelay><PeerGUID>G2</PeerGUID><PeerMachineGUID>M2</PeerMachineGUID>"
         "<Data>&lt;?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?&gt;&lt;message&gt;"
         "&lt;request&gt;&lt;SendChatMessage&gt;&lt;Message&gt;hi &amp;amp; bye&lt;/Message&gt;"
         "&lt;/SendChatMessage&gt;&lt;/request&gt;&lt;/message&gt;</Data></ClientRelay>",
         {"PeerMachineGUID"}},
        {"ClientRelayResponse", Make<ClientRelayResponse>, "<ClientRelayResponse/>"},
        // Public sharing and search.
        {"PublicShareFileNotify",
         Make<PublicShareFileNotify>,
         "<PublicShareFileNotify><ShareInfoVersion>0001</ShareInfoVersion><ClientGUID>C1</ClientGUID>"
         "<MachineGUID>M1</MachineGUID><SharedFile><UpdateType>0001</UpdateType>"
         "<AlbumDescription>Summer</AlbumDescription><AlbumDescription>Beach</AlbumDescription>"
         "<FileGUID>F1</FileGUID><Name>sea.jpg</Name><MD5>d41d8cd98f00b204e9800998ecf8427e</MD5>"
         "<ContentTypeFlag>0001</ContentTypeFlag><TypeMap>0100</TypeMap><RatingFlag>0001</RatingFlag>"
         "<FileDescription>The sea</FileDescription><CanDownload>true</CanDownload>"
         "<FindAlikeSignature><TypeFlag>0001</TypeFlag><Data>SIG1</Data></FindAlikeSignature>"
         "<FindAlikeSignature><TypeFlag>0001</TypeFlag><Data>SIG2</Data></FindAlikeSignature></SharedFile>"
         "<SharedFile><UpdateType>0001</UpdateType><FileGUID>F2</FileGUID></SharedFile></"
         "PublicShareFileNotify>",
         {"SharedFile"}},
        {"PublicShareFileNotifyResponse", Make<PublicShareFileNotifyResponse>,
         "<PublicShareFileNotifyResponse/>"},
        {"PublicSearch",
         Make<PublicSearch>,
         "<PublicSearch><TextSearch><Text>red "
         "bus</Text><ContentType>0001</ContentType><TypeMap>0100</TypeMap>"
         "</TextSearch><FindAlikeSignature><TypeFlag>0001</TypeFlag><Data>SIG1</Data></FindAlikeSignature>"
         "<SearchVersion>0001</SearchVersion><IsFirewalled>false</IsFirewalled><RatingFlag>9999</RatingFlag>"
         "</PublicSearch>",
         {"TextSearch", "FindAlikeSignature"}},
        {"PublicSearchResponse",
         Make<PublicSearchResponse>,
         "<PublicSearchResponse><SearchVersion>0001</SearchVersion><SearchResult><PeerGUID>G1</PeerGUID>"
         "<Username>ann</Username><Alias>Ann</Alias><PeerMachineGUID>M1</PeerMachineGUID>"
         "<ExternalIPAddress>198.51.100.4</ExternalIPAddress><ExternalPort>6346</ExternalPort>"
         "<InternalIPAddress>192.0.2.7</InternalIPAddress><InternalPort>6347</InternalPort>"
         "<RouterHostname>router.example.org</RouterHostname><RouterPort>8443</RouterPort>"
         "<IsFirewalled>true</IsFirewalled><AlbumDescription>Summer</AlbumDescription>"
         "<AlbumDescription>Beach</AlbumDescription><FileGUID>F1</FileGUID><Name>sea.jpg</Name>"
         "<MD5>d41d8cd98f00b204e9800998ecf8427e</MD5><ContentTypeFlag>0001</ContentTypeFlag>"
         "<TypeMap>0100</TypeMap><RatingFlag>0001</RatingFlag><FileDescription>The sea</FileDescription>"
         "<CanDownload>false</CanDownload><Ranking>0.750000</Ranking></SearchResult></PublicSearchResponse>",
         {"SearchResult"}},
        // Coupon and hosted upload.
        {"ClaimCoupon", Make<ClaimCoupon>, "<ClaimCoupon><Coupon>CPN-1</Coupon></ClaimCoupon>"},
        {"ClaimCouponResponse", Make<ClaimCouponResponse>, "<ClaimCouponResponse/>"},
        {"GetUploadCapacity", Make<GetUploadCapacity>, "<GetUploadCapacity/>"},
        {"GetUploadCapacityResponse",
         Make<GetUploadCapacityResponse>,
         "<GetUploadCapacityResponse><PrivateAlbumsUsed>1</PrivateAlbumsUsed>"
         "<PrivateAlbumsRemaining>4</PrivateAlbumsRemaining><PublicAlbumsUsed>2</PublicAlbumsUsed>"
         "<PublicAlbumsRemaining>3</PublicAlbumsRemaining><AllowedImagesPerAlbum>100</AllowedImagesPerAlbum>"
         "<NumDaysHosted>30</NumDaysHosted><MaxPreviewRes><Size><x>800</x><y>600</y></Size></MaxPreviewRes>"
         "<DesiredThumbnailRes><Size><x>96</x><y>72</y></Size></DesiredThumbnailRes>"
         "</GetUploadCapacityResponse>",
         {"MaxPreviewRes", "DesiredThumbnailRes"}},
        {"UploadInquiryRequest",
         Make<UploadInquiryRequest>,
         "<UploadInquiryRequest><UploadInquiryFile><ID>I0</ID><FileGUID>F1</FileGUID><MD5>aa</MD5>"
         "</UploadInquiryFile><UploadInquiryFile><ID>T0</ID><FileGUID>F1</FileGUID><MD5>bb</MD5>"
         "</UploadInquiryFile></UploadInquiryRequest>",
         {"UploadInquiryFile"}},
        {"UploadInquiryResponse",
         Make<UploadInquiryResponse>,
         "<UploadInquiryResponse><RequiredFiles><ID>I0</ID><ID>T0</ID></RequiredFiles></"
         "UploadInquiryResponse>",
         {"RequiredFiles"}},
        {"UploadSessionStart",
         Make<UploadSessionStart>,
         "<UploadSessionStart><Ticket>TK1</Ticket></UploadSessionStart>",
         {"Ticket"}},
        {"UploadSessionStartResponse", Make<UploadSessionStartResponse>,
         "<UploadSessionStartResponse><Endpoint>https://upload.example.org/s/1</Endpoint>"
         "</UploadSessionStartResponse>"},
        {"UploadSessionEnd", Make<UploadSessionEnd>,
         "<UploadSessionEnd><SessionToken>TK1</SessionToken><CompletionCode>0000</CompletionCode>"
         "</UploadSessionEnd>"},
        {"UploadSessionEndResponse", Make<UploadSessionEndResponse>, "<UploadSessionEndResponse/>"},
        // Invitation upload.
        {"InviteUpload",
         Make<InviteUpload>,
         "<InviteUpload><InviteReceiverList><PeerGUID>G2</PeerGUID><Coupon>CP1</Coupon></InviteReceiverList>"
         "<InviteReceiverList><Email>carl@example.org</Email><Coupon>CP2</Coupon></InviteReceiverList>"
         "<PersonalMessage>Look!</PersonalMessage><InviteType>0001</InviteType><InviteCoupon>CP0</"
         "InviteCoupon>"
         "<InviteContentContainer><GUID>AL1</GUID><Name>Summer</Name><Description>Our trip</Description>"
         "<Rating>0001</Rating><NumImages>2</NumImages></InviteContentContainer>"
         "<InviteContentList><GUID>F1</GUID><Name>sea.jpg</Name><Description>The sea</Description>"
         "<MediaType>0001</MediaType><Preview><Token>I0</Token></Preview><Thumbnail><MD5>bb</MD5></Thumbnail>"
         "</InviteContentList><InviteContentList><GUID>F2</GUID><Name>sun.jpg</Name><Description></"
         "Description>"
         "<MediaType>0001</MediaType><Preview><MD5>cc</MD5></Preview></InviteContentList></InviteUpload>",
         {"InviteReceiverList", "InviteContentContainer", "InviteContentList"}},
        {"ImageDetails",
         Make<ImageDetails>,
         "<ImageDetails><MD5>aa</MD5><Token>I3</Token></ImageDetails>",
         {"MD5", "Token"}},
        {"InviteUploadResponse", Make<InviteUploadResponse>,
         "<InviteUploadResponse><UploadSessionTicket>TK1</UploadSessionTicket></InviteUploadResponse>"},
        // Profile and avatar.
        {"GetPeerProfile",
         Make<GetPeerProfile>,
         "<GetPeerProfile><PeerGUID>G1</PeerGUID><FieldList><Field>Name</Field><Field>City</Field>"
         "</FieldList></GetPeerProfile>",
         {"FieldList"}},
        {"GetPeerProfileResponse",
         Make<GetPeerProfileResponse>,
         "<GetPeerProfileResponse><ProfileValue><Field>Name</Field><Value>Ann Smith</Value></ProfileValue>"
         "<ProfileValue><Field>City</Field><Value></Value></ProfileValue></GetPeerProfileResponse>",
         {"ProfileValue"}},
        {"SetProfile",
         Make<SetProfile>,
         "<SetProfile><SetProfileValue><Field>Name</Field><Value>Ann Smith</Value></SetProfileValue>"
         "<SetProfileValue><Field>Gender</Field></SetProfileValue></SetProfile>",
         {"SetProfileValue"}},
        {"SetProfileResponse", Make<SetProfileResponse>, "<SetProfileResponse/>"},
        {"GetPeerAvatarList", Make<GetPeerAvatarList>,
         "<GetPeerAvatarList><PeerGUID>G1</PeerGUID></GetPeerAvatarList>"},
        {"GetPeerAvatarListResponse",
         Make<GetPeerAvatarListResponse>,
         "<GetPeerAvatarListResponse><PeerAvatar><Id>0</Id><MD5>aa</MD5>"
         "<Endpoint>https://example.org/a/0</Endpoint></PeerAvatar><PeerAvatar><Id>1</Id><MD5>bb</MD5>"
         "<Endpoint>https://example.org/a/1</Endpoint></PeerAvatar></GetPeerAvatarListResponse>",
         {"PeerAvatar"}},
        {"SetAvatar",
         Make<SetAvatar>,
         "<SetAvatar><AvatarUploadInfo><Id>0</Id><UploadToken>0</UploadToken></AvatarUploadInfo>"
         "<AvatarUploadInfo><Id>1</Id></AvatarUploadInfo></SetAvatar>",
         {"AvatarUploadInfo"}},
        {"SetAvatarResponse",
         Make<SetAvatarResponse>,
         "<SetAvatarResponse><UploadSessionTicket>TK2</UploadSessionTicket></SetAvatarResponse>",
         {"UploadSessionTicket"}},
        // Envelope records.
        {"ACK",
         Make<ACK>,
         "<ACK><ACKCode>1</ACKCode><Error><ErrorCode>4002</ErrorCode><ErrorContext>ClientLogin</ErrorContext>"
         "<ErrorDescription>Bad password</ErrorDescription></Error><Error><ErrorCode>1000</ErrorCode>"
         "<ErrorContext></ErrorContext></Error></ACK>",
         {"Error"}},
        {"GeneralErrorResponse", Make<GeneralErrorResponse>, "<GeneralErrorResponse/>"},
        // Server notifications.
        {"srvnotify::Action",
         Make<srvnotify::Action>,
         "<Action><PeerInvite><InviteType>0001</InviteType><InviteMessage>See my album</InviteMessage>"
         "<Sender><ClientGUID>G1</ClientGUID><MachineGUID>M1</MachineGUID><Username>ann</Username>"
         "<Alias>Ann</Alias><ProfileName>Ann "
         "Smith</ProfileName></Sender><InviteContentContainer><GUID>AL1</GUID>"
         "<Name>Summer</Name><Type>0003</Type><Rating>0001</Rating></InviteContentContainer>"
         "<ClientCoupon>CP1</ClientCoupon><WebPresenceURL>https://example.org/al/1</WebPresenceURL>"
         "<DateTime>20240101 10:00:00</DateTime></PeerInvite>"
         "<InviteViewNotification><ClientCoupon>CP1</ClientCoupon><DateTime>20240102 10:00:00</DateTime>"
         "</InviteViewNotification><InviteFailureNotification><InviteCoupon>CP0</InviteCoupon>"
         "<FailureCode>0002</FailureCode><FailureMessage>Mailbox full</FailureMessage>"
         "<DateTime>20240103 10:00:00</DateTime></InviteFailureNotification><InvitePublishNotification>"
         "<InviteCoupon>CP0</InviteCoupon><WebPresenceURL>https://example.org/al/1</WebPresenceURL>"
         "<DateTime>20240104 10:00:00</DateTime></InvitePublishNotification><InviteExpiryNotification>"
         "<InviteCoupon>CP0</InviteCoupon><DateTime>20240105 10:00:00</DateTime></InviteExpiryNotification>"
         "<InviteDeliveryNotification><InviteRecipientStatus><ClientCoupon>CP1</ClientCoupon>"
         "<Status>0000</Status><StatusMessage>Delivered</StatusMessage><DateTime>20240106 10:00:00</DateTime>"
         "</InviteRecipientStatus><InviteRecipientStatus><ClientCoupon>CP2</ClientCoupon><Status>0001</"
         "Status>"
         "<DateTime>20240106 10:00:01</DateTime></InviteRecipientStatus></InviteDeliveryNotification>"
         "<FetchPrePopulatedRoster/><ServerMessage><Message>Maintenance tonight</Message>"
         "<PriorityCode>9999</PriorityCode><FromName>Tarvo</FromName><ContentDescription>Notice"
         "</ContentDescription><URL><URL>https://example.org/news</URL><Name>News</Name></URL></"
         "ServerMessage>"
         "</Action>",
         {"PeerInvite", "InviteViewNotification", "InviteFailureNotification", "InvitePublishNotification",
          "InviteExpiryNotification", "InviteDeliveryNotification", "FetchPrePopulatedRoster",
          "ServerMessage"}},
        // Records by themselves, so that their own required fields are cut too.
        {"srvmsg::Action",
         Make<srvmsg::Action>,
         "<Action><ID>A1</ID><PeerGUID>G2</PeerGUID><ActionType>3</ActionType><Length>5</Length><Data>x</"
         "Data>"
         "</Action>",
         {"PeerGUID", "Data"}},
        {"ComponentValue", Make<ComponentValue>,
         "<ComponentValue><Field>Windows</Field><Value>x</Value></ComponentValue>"},
        {"RosterSubItem", Make<RosterSubItem>,
         "<RosterSubItem><Name>n</Name><IsDefault>true</IsDefault><ImageType>t</ImageType><ImageData>d</"
         "ImageData>"
         "</RosterSubItem>"},
        {"RosterItem", Make<RosterItem>, "<RosterItem><Name>n</Name></RosterItem>"},
        {"Peer",
         Make<Peer>,
         "<Peer><GUID>G1</GUID><Name>N</Name><Username>u</Username><Alias>a</Alias><Status>0001</Status>"
         "<AcceptsAdultMaterial>true</AcceptsAdultMaterial></Peer>",
         {"Name"}},
        {"NetworkInfo", Make<NetworkInfo>,
         "<NetworkInfo><MachineGUID>M1</MachineGUID><IsFirewalled>false</IsFirewalled>"
         "<ExternalIPAddress>198.51.100.4</ExternalIPAddress><ExternalPort>1</ExternalPort>"
         "<InternalIPAddress>192.0.2.7</InternalIPAddress><InternalPort>2</InternalPort>"
         "<RouterHostname>r</RouterHostname><RouterPort>3</RouterPort></NetworkInfo>"},
        {"PeerNetworkIdentity", Make<PeerNetworkIdentity>,
         "<PeerNetworkIdentity><PeerGUID>G2</PeerGUID><Version>v</Version><Alias>a</Alias><Username>u</"
         "Username>"
         "<PublicKey>k</PublicKey><Speed>0056</Speed><Status>0000</Status><ISOLanguage>fr</ISOLanguage>"
         "<ISOCountry>FR</ISOCountry><AcceptsAdultMaterial>true</AcceptsAdultMaterial></"
         "PeerNetworkIdentity>"},
        {"SharedFile",
         Make<SharedFile>,
         "<SharedFile><UpdateType>0001</UpdateType><AlbumDescription>S</AlbumDescription><FileGUID>F1</"
         "FileGUID>"
         "<Name>n</Name><MD5>m</MD5><ContentTypeFlag>c</ContentTypeFlag><TypeMap>t</TypeMap>"
         "<RatingFlag>r</RatingFlag><FileDescription>d</FileDescription><CanDownload>false</CanDownload>"
         "<FindAlikeSignature><TypeFlag>0001</TypeFlag><Data>SIG</Data></FindAlikeSignature></SharedFile>",
         {"AlbumDescription", "Name", "MD5", "ContentTypeFlag", "TypeMap", "RatingFlag", "FileDescription",
          "CanDownload", "FindAlikeSignature"}},
        {"FindAlikeSignature", Make<FindAlikeSignature>,
         "<FindAlikeSignature><TypeFlag>0001</TypeFlag><Data>SIG</Data></FindAlikeSignature>"},
        {"TextSearch", Make<TextSearch>,
         "<TextSearch><Text>t</Text><ContentType>0001</ContentType><TypeMap>m</TypeMap></TextSearch>"},
        {"SearchResult",
         Make<SearchResult>,
         "<SearchResult><PeerGUID>G1</PeerGUID><Username>u</Username><Alias>a</Alias>"
         "<PeerMachineGUID>M1</PeerMachineGUID><ExternalIPAddress>e</ExternalIPAddress>"
         "<ExternalPort>1</ExternalPort><InternalIPAddress>i</InternalIPAddress><InternalPort>2</"
         "InternalPort>"
         "<RouterHostname>r</RouterHostname><RouterPort>3</RouterPort><IsFirewalled>false</IsFirewalled>"
         "<AlbumDescription>S</AlbumDescription><FileGUID>F1</FileGUID><Name>n</Name><MD5>m</MD5>"
         "<ContentTypeFlag>c</ContentTypeFlag><TypeMap>t</TypeMap><RatingFlag>r</RatingFlag>"
         "<FileDescription>d</FileDescription><CanDownload>true</CanDownload><Ranking>-1.500000</Ranking>"
         "</SearchResult>",
         {"AlbumDescription", "Ranking"}},
        {"Size", Make<Size>, "<Size><x>1</x><y>2</y></Size>"},
        {"MaxPreviewRes",
         Make<MaxPreviewRes>,
         "<MaxPreviewRes><Size><x>1</x><y>2</y></Size></MaxPreviewRes>",
         {"Size"}},
        {"UploadInquiryFile", Make<UploadInquiryFile>,
         "<UploadInquiryFile><ID>I0</ID><FileGUID>F1</FileGUID><MD5>aa</MD5></UploadInquiryFile>"},
        {"InviteReceiverList",
         Make<InviteReceiverList>,
         "<InviteReceiverList><PeerGUID>G</PeerGUID><Email>e</Email><Coupon>c</Coupon></InviteReceiverList>",
         {"PeerGUID", "Email"}},
        {"srvmsg::InviteContentContainer", Make<srvmsg::InviteContentContainer>,
         "<InviteContentContainer><GUID>AL1</GUID><Name>n</Name><Description>d</Description><Rating>r</"
         "Rating>"
         "<NumImages>2</NumImages></InviteContentContainer>"},
        {"InviteContentList",
         Make<InviteContentList>,
         "<InviteContentList><GUID>F1</GUID><Name>n</Name><Description>d</Description><MediaType>0001</"
         "MediaType>"
         "<Preview><Token>I0</Token></Preview><Thumbnail><MD5>bb</MD5></Thumbnail></InviteContentList>",
         {"Preview", "Thumbnail"}},
        {"ProfileValue", Make<ProfileValue>,
         "<ProfileValue><Field>City</Field><Value>Oslo</Value></ProfileValue>"},
        {"SetProfileValue",
         Make<SetProfileValue>,
         "<SetProfileValue><Field>City</Field><Value>Oslo</Value></SetProfileValue>",
         {"Value"}},
        {"PeerAvatar", Make<PeerAvatar>,
         "<PeerAvatar><Id>0</Id><MD5>aa</MD5><Endpoint>e</Endpoint></PeerAvatar>"},
        {"AvatarUploadInfo",
         Make<AvatarUploadInfo>,
         "<AvatarUploadInfo><Id>0</Id><UploadToken>0</UploadToken></AvatarUploadInfo>",
         {"UploadToken"}},
        {"Error",
         Make<srvmsg::Error>,
         "<Error><ErrorCode>4002</ErrorCode><ErrorContext>c</ErrorContext><ErrorDescription>d</"
         "ErrorDescription>"
         "</Error>",
         {"ErrorDescription"}},
        {"srvnotify::PeerInvite",
         Make<srvnotify::PeerInvite>,
         "<PeerInvite><InviteType>0001</InviteType><InviteMessage>m</InviteMessage><Sender><ClientGUID>G1"
         "</ClientGUID><MachineGUID>M1</MachineGUID><Username>u</Username><Alias>a</Alias><ProfileName>p"
         "</ProfileName></Sender><InviteContentContainer><GUID>AL1</GUID><Name>n</Name><Type>0003</Type>"
         "<Rating>0001</Rating></InviteContentContainer><ClientCoupon>CP1</ClientCoupon>"
         "<WebPresenceURL>w</WebPresenceURL><DateTime>d</DateTime></PeerInvite>",
         {"Sender", "InviteContentContainer"}},
        {"srvnotify::Sender", Make<srvnotify::Sender>,
         "<Sender><ClientGUID>G1</ClientGUID><MachineGUID>M1</MachineGUID><Username>u</Username><Alias>a</"
         "Alias>"
         "<ProfileName>p</ProfileName></Sender>"},
        {"srvnotify::InviteContentContainer", Make<srvnotify::InviteContentContainer>,
         "<InviteContentContainer><GUID>AL1</GUID><Name>n</Name><Type>0003</Type><Rating>0001</Rating>"
         "</InviteContentContainer>"},
        {"srvnotify::InviteFailureNotification",
         Make<srvnotify::InviteFailureNotification>,
         "<InviteFailureNotification><InviteCoupon>c</InviteCoupon><FailureCode>0002</FailureCode>"
         "<FailureMessage>m</FailureMessage><DateTime>d</DateTime></InviteFailureNotification>",
         {"FailureMessage"}},
        {"srvnotify::InviteRecipientStatus",
         Make<srvnotify::InviteRecipientStatus>,
         "<InviteRecipientStatus><ClientCoupon>c</ClientCoupon><Status>0000</Status>"
         "<StatusMessage>m</StatusMessage><DateTime>d</DateTime></InviteRecipientStatus>",
         {"StatusMessage"}},
        {"srvnotify::ServerMessage",
         Make<srvnotify::ServerMessage>,
         "<ServerMessage><Message>m</Message><PriorityCode>0000</PriorityCode><FromName>f</FromName>"
         "<ContentDescription>c</ContentDescription><URL><URL>https://example.org/</URL><Name></Name></URL>"
         "</ServerMessage>",
         {"URL"}},
        {"srvnotify::URL", Make<srvnotify::URL>, "<URL><URL>https://example.org/</URL><Name>n</Name></URL>"},
    };
    // Returning a reference is fine because the vector is static; the row references held by the
    // test loops stay valid for the whole run.
    return cases;
}

// Reading and writing are checked together. A field the reader drops, or one the writer puts in
// another place, changes the output, and the comparison then fails even if parsing reported no
// error.
TEST(SrvmsgGolden, EveryClassReadsAndRewritesItsGoldenText) {
    // By reference, since a copy would duplicate the text, the set and the function object of the
    // row on each pass.
    for (const GoldenCase& c : GoldenCases()) {
        // Starts empty for each row, so whatever is written later can only come from this row's
        // text or from the defaults of the class.
        std::unique_ptr<SerializableXMLNode> node = c.make();
        // ParseError fills the node and returns a string that equals kParsedOk on success. Keeping
        // that string lets the assertion print the parser's own message when a row fails.
        const std::string err = testxml::ParseError(testxml::Doc(c.text), *node);
        // A fatal check: a text that does not parse ends the test at this row, and later rows are
        // not tried. Writing out a half-filled node would only add a second, misleading failure.
        ASSERT_EQ(err, testxml::kParsedOk) << c.name;
        // Doc wraps both the input above and the expected text here, so the serializer must
        // produce exactly the wrapping that Doc adds as well as the element itself. This check is
        // not fatal, so one run can report several classes whose output differs.
        EXPECT_EQ(SerializeToString(*node), testxml::Doc(c.text)) << c.name;
    }
}

// The position after the close tag of the element named name whose open tag ends at from.
std::size_t ElementEnd(const std::string& text, const std::string& name, std::size_t from) {
    // The closing bracket is part of the pattern, so that a search for Name does not stop at a
    // longer element name that merely begins with it. It also means that a self-closed tag, or an
    // open tag with attributes, of the same name is not counted.
    const std::string open = "<" + name + ">";
    // Complete with its bracket for the same reason as the open pattern. Its length is also what
    // moves the position past the tag further down.
    const std::string close = "</" + name + ">";
    // The open tag of the element itself has already been passed by the caller, so the count
    // begins at one and the element ends when it drops to zero.
    int depth = 1;
    // The position given is that of the bracket closing the open tag, not the character after it.
    // Searching from there is harmless, because neither pattern can begin with that bracket.
    std::size_t pos = from;
    // Each pass consumes exactly one tag of this name, open or close, whichever comes first. The
    // loop has no other exit than the balanced close tag, so the text must contain one; the search
    // results are used without a test for npos.
    while (true) {
        // Counting nested tags matters because an element may contain a child of its own name. In
        // the ServerMessage row the outer URL holds an inner URL and a Name: the inner open tag
        // raises the depth to 2, the inner close tag lowers it to 1, and the outer close tag to 0.
        // Stopping at the first close tag would cut after the inner URL and leave Name and a stray
        // close tag behind.
        const std::size_t nextOpen = text.find(open, pos);
        // Searched from the same position as the open tag, so the two results can be compared to
        // see which tag comes first.
        const std::size_t nextClose = text.find(close, pos);
        // When no further open tag exists, find returns npos, the largest value of the type. The
        // comparison is then false and the close branch runs, so that case needs no test of its
        // own.
        if (nextOpen < nextClose) {
            ++depth;
            // Moves past the tag just counted; otherwise the next pass would find the same one
            // again.
            pos = nextOpen + open.size();
        } else {
            // Moved past the close tag before the depth is tested, so that the returned position
            // is already the first character after the element.
            pos = nextClose + close.size();
            // The decrement comes before the comparison: a close tag met at depth 1 ends the
            // element, while one met at depth 2 only ends a nested element of the same name and
            // the search goes on.
            if (--depth == 0) return pos;
        }
    }
}

// Only direct children of the root are cut, each together with everything inside it. A required
// field deeper down is therefore exercised only through a row whose root is the record that holds
// it; this is why records such as Peer or NetworkInfo have rows of their own besides the messages
// that contain them.
TEST(SrvmsgGolden, EveryRequiredElementIsRequired) {
    // Each golden text is cut one direct child at a time: dropping a required element fails with
    // its name, dropping an optional one or a list entry still reads.
    int required = 0;
    // All rows are walked even after a failure, because the checks in this loop are not fatal.
    for (const GoldenCase& c : GoldenCases()) {
        // For the Size row, whose text begins with the six characters of its open tag, the bracket
        // is at index 5 and the walk starts at 6, on the open bracket of x. This works because the
        // root tag has no attributes and the text starts directly with it.
        std::size_t pos = c.text.find('>') + 1;  // first child of the root
        // In the ClientLogoff row the only closing bracket is at index 14, so pos is 15, the
        // length of the text, and index 13 holds the slash. Such a row has no children to cut, and
        // entering the loop would look for a tag name beyond the end of the text.
        if (c.text[pos - 2] == '/') continue;    // an empty element
        // At this point pos stands either on the open tag of a child or on the close tag of the
        // root, since close tags of children are skipped along with the child. Seeing a close tag
        // here therefore means that all children have been handled.
        while (c.text.compare(pos, 2, "</") != 0) {
            // The argument is a set of characters, not a sequence: the name ends at whichever
            // comes first, the slash of a self-closed tag or the closing bracket of an ordinary
            // one. The search starts after the open bracket.
            const std::size_t nameEnd = c.text.find_first_of("/>", pos + 1);
            // Both the open bracket at pos and the delimiter at nameEnd are left out. For x in the
            // Size row, pos is 6 and nameEnd is 8, which gives a length of 8 - 6 - 1 = 1.
            const std::string name = c.text.substr(pos + 1, nameEnd - pos - 1);
            // A self-closed child, such as FetchPrePopulatedRoster in the srvnotify::Action row,
            // has no close tag to look for and ends two characters after nameEnd, past the slash
            // and the bracket. Otherwise nameEnd is on the closing bracket of the open tag, which
            // is just the position ElementEnd expects.
            const std::size_t end = c.text[nameEnd] == '/' ? nameEnd + 2 : ElementEnd(c.text, name, nameEnd);
            // Joins the text before the child to the text after it, so the siblings keep their
            // order and the result is still well formed. Cutting x from the Size row, from 6 up to
            // 14, leaves the root with y as its only child. The original text is untouched, so
            // exactly one child is missing in each document.
            const std::string cut = c.text.substr(0, pos) + c.text.substr(end);
            // A new node for each cut is essential: one that had been filled by an earlier parse
            // could still hold the very field whose absence is being tested.
            std::unique_ptr<SerializableXMLNode> node = c.make();
            // The cut text goes through the same wrapping and parsing as the full text in the
            // first test, so the missing child is the only difference between the two inputs.
            const std::string err = testxml::ParseError(testxml::Doc(cut), *node);
            // Looked up by element name, so one entry covers all repeats of a list. With two
            // entries, as in PurgeActions, each cut leaves the other one in place; with a single
            // entry, as for SearchResult in PublicSearchResponse, the cut leaves the list empty
            // and that must parse too.
            if (c.optional.count(name) != 0) {
                // Only reading is checked here; what the node would write back without the field
                // is not compared. The name of the cut child is added to the message because the
                // parser's error need not mention it.
                EXPECT_EQ(err, testxml::kParsedOk) << c.name << " without " << name;
            } else {
                // The whole message is compared, so the parser must both refuse the document and
                // name the element that was removed. An error for some other reason, or one naming
                // a different field, fails as well. Changing the wording in the parser means
                // changing it here.
                EXPECT_EQ(err, "Document does not contain required node: " + name) << c.name;
                // Counts the cuts that were expected to fail, whether or not the check above held,
                // so a wrong message does not also disturb the total at the end.
                ++required;
            }
            // Continues in the uncut text, where end is the start of the next sibling or of the
            // root's close tag. In the Size row this goes from 6 to 14 for y, and from there to
            // the close tag that stops the loop.
            pos = end;
        }
    }
    // The checks above sit inside loops and would pass without a word if no child were ever
    // visited. The limit is a lower bound, so new rows do not disturb it; removing rows or making
    // many fields optional may require lowering it.
    EXPECT_GE(required, 180);  // the cutter really walked the texts
}

}  // namespace
