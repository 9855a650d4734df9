// The row classes of the local database: one class per table, each column a member named
// exactly as the stored column, appended in the table's column order (see db_fields.h).
// Also the previous version's contact layout (read only when an old database is converted)
// and the fixed index set run on every open.
//
// Threading and ownership: as db_fields.h (plain values, one thread at a time).
#pragma once

#include "database/db_fields.h"

// AlbToFile: Links between albums and the picture files in them; one row per album and file.
class CT_AlbumToFiles : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_AlbumToFiles)
public:
    CT_AlbumToFiles();

    CGUIDField AF_AlbumGU;
    CGUIDField AF_FileGUI;
};

// AlbumInfo: One row per album, local or remote.
class CT_AlbumInfo : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_AlbumInfo)
public:
    CT_AlbumInfo();

    CGUIDField AI_UserGUI;
    CGUIDField AI_Machine;
    CFlagField AI_AlbumTy;
    CFlagField AI_AlbumRa;
    CGUIDField AI_AlbumGU;
    CTextField AI_AlbumNa;
    CTextField AI_AlbumDe;
    CTextField AI_AlbumIm;
    CTextField AI_AlbumI1;
    CIntField AI_AlbumAc;
    CDatetimeField AI_AlbumLa;
    CBoolField AI_IsLocal;
    CFlagField AI_Offline;
    CTextField AI_Passwor;
    CFlagField AI_ViewTyp;
    CFlagField AI_ReadSta;
};

// ContctBas: One row per contact.
class CT_ContactBaseInfo : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_ContactBaseInfo)
public:
    CT_ContactBaseInfo();

    CGUIDField CB_UserGUI;
    CGUIDField CB_Machine;
    CTextField CB_Usernam;
    CTextField CB_Alias;
    CBoolField CB_AllowsA;
    CTextField CB_Bio;
    CDatetimeField CB_Birthda;
    CFlagField CB_GenderF;
    CTextField CB_TypeMap;
    CTextField CB_Categor;
    CDatetimeField CB_DateAdd;
    CTextField CB_IntHost;
    CTextField CB_ExtHost;
    CTextField CB_RouHost;
    CTextField CB_PublicK;
    CIntField CB_IntPort;
    CIntField CB_ExtPort;
    CIntField CB_RouPort;
    CFlagField CB_ThemToM;
    CFlagField CB_MeToThe;
    CFlagField CB_StatusF;
    CGUIDField CB_AvatarF;
    CBoolField CB_IsFireW;
    CBoolField CB_IsLocal;
    CTextField CE_FullNam;
    CTextField CE_City;
    CTextField CE_Country;
    CTextField CE_Website;
    CTextField CB_Email;
    CTextField CB_LocalA;
};

// FindAlike: Find-alike signatures of pictures.
class CT_FindAlikeSignatures : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_FindAlikeSignatures)
public:
    CT_FindAlikeSignatures();

    CGUIDField FA_FileGUI;
    CFlagField FA_TypeFla;
    CTextField FA_Signatu;
    CDatetimeField FA_LastUpd;
};

// FileInfo: One row per picture file, local or remote.
class CT_FileInfo : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_FileInfo)
public:
    CT_FileInfo();

    CGUIDField FI_FileGUI;
    CGUIDField FI_PathGUI;
    CGUIDField FI_OwnCGui;
    CGUIDField FI_OwnMGui;
    CTextField FI_Name;
    CTextField FI_Type;
    CIntField FI_Size;
    CDatetimeField FI_Date;
    CIntField FI_ResX;
    CIntField FI_ResY;
    CIntField FI_ColorDe;
    CTextField FI_MD5;
    CFlagField FI_Content;
    CTextField FI_TypeMap;
    CTextField FI_Categor;
    CIntField FI_StatMar;
    CBoolField FI_IsLocal;
    CIntField FI_Rotate;
    CTextField FI_Descrip;
    CFlagField FP_Currenc;
    CIntField FP_CurrDec;
    CIntField FP_Price;
    CTextField FP_RightsF;
    CIntField FI_OwnRate;
    CTextField FI_OwnComm;
};

// FILETOTHMB: One thumbnail per file GUID.
class CT_FileGUIDToThumbnail : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_FileGUIDToThumbnail)
public:
    CT_FileGUIDToThumbnail();

    CGUIDField FT_FILEGUI;
    CDatetimeField FT_THUMBUP;
    CIntField FT_XTHUMBS;
    CIntField FT_YTHUMBS;
    CIntField FT_XFILESI;
    CIntField FT_YFILESI;
    CTextField FT_MD5;
    CMemoField FT_THUMBNA;
};

// DistribGrp: Contact groups.
class CT_DistributionGroupList : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_DistributionGroupList)
public:
    CT_DistributionGroupList();

    CGUIDField GD_GroupGU;
    CTextField GD_GroupNa;
    CTextField GD_GroupDe;
};

// LocalFile: Local files by folder.
class CT_LocalFiles : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_LocalFiles)
public:
    CT_LocalFiles();

    CGUIDField LF_PathGUI;
    CTextField LF_Filenam;
    CGUIDField LF_FileGUI;
};

// LocalPath: Local folders and their GUIDs.
class CT_LocalPaths : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_LocalPaths)
public:
    CT_LocalPaths();

    CTextField LP_PathNam;
    CGUIDField LP_PathGUI;
};

// TrafficQ: Queued and running transfers with their progress.
class CT_TrafficQueueAndProgress : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_TrafficQueueAndProgress)
public:
    CT_TrafficQueueAndProgress();

    CFlagField TP_Traffic;
    CGUIDField TP_DnUploa;
    CGUIDField TP_OrigAlb;
    CGUIDField TP_ToFromU;
    CGUIDField TP_ToFromM;
    CDatetimeField TP_QueuedD;
    CDatetimeField TP_Started;
    CDatetimeField TP_EndedDa;
    CTextField TP_FileNam;
    CIntField TP_FileSiz;
    CDatetimeField TP_FileDat;
    CTextField TP_FileMd5;
    CIntField TP_StartFr;
    CIntField TP_LengthO;
    CTextField TP_Md5OfFr;
    CIntField TP_BytesSe;
};

// WatchPath: Watched folders.
class CT_WatchedLocalFolderList : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_WatchedLocalFolderList)
public:
    CT_WatchedLocalFolderList();

    CGUIDField WF_Watched;
    CFlagField WF_Reason;
    CDatetimeField WF_LstDtTm;
};

// IgnoredPa: Folders the user chose to ignore.
class CT_IgnoredLocaLFolderList : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_IgnoredLocaLFolderList)
public:
    CT_IgnoredLocaLFolderList();

    CGUIDField IF_FolderG;
};

// GrpToCont: Membership of contacts in groups.
class CT_GroupToContainedContacts : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_GroupToContainedContacts)
public:
    CT_GroupToContainedContacts();

    CGUIDField GC_GroupGU;
    CGUIDField GC_UserGUI;

    // Not columns: the group and the contact the row was made for (not owned; null when
    // the row is constructed). A function that finds GC_GroupGU or GC_UserGUI empty takes
    // the GUID from the first column of these rows instead.
    CT_DistributionGroupList* group = nullptr;
    CT_ContactBaseInfo* contact = nullptr;
};

// KillCntct: Blocked contacts.
class CT_BlockedContacts : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_BlockedContacts)
public:
    CT_BlockedContacts();

    CGUIDField CI_UserGUI;
    CTextField CI_UserNam;
    CDatetimeField CI_DateBlo;
    CFlagField CI_ReasonB;
};

// ProcAct: Identifiers of processed actions.
class CT_ProcessedActionList : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_ProcessedActionList)
public:
    CT_ProcessedActionList();

    CTextField PA_Action;
};

// Email: E-mail addresses.
class CT_Email : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_Email)
public:
    CT_Email();

    CGUIDField EM_Guid;
    CTextField EM_Name;
    CTextField EM_Address;
};

// Msg: Stored message texts.
class CT_Msg : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_Msg)
public:
    CT_Msg();

    CFlagField ME_Seq;
    CMemoField ME_Txt;
};

// InvBatch: Invitation batches.
class CT_InviteBatch : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_InviteBatch)
public:
    CT_InviteBatch();

    CGUIDField IBBGUID;
    CDatetimeField IBDate;
    CFlagField IBStatus;
    CFlagField IBIType;
    CFlagField IBMeTyp;
    CGUIDField IBAGUID;
    CTextField IBAName;
    CTextField IBADesc;
    CFlagField IBARate;
    CTextField IBWebURL;
    CMemoField IBMsg;
};

// InvRecord: Single invitations of a batch.
class CT_InviteRecord : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_InviteRecord)
public:
    CT_InviteRecord();

    CGUIDField IRBGUID;
    CGUIDField IRIGUID;
    CFlagField IRType;
    CTextField IRName;
    CGUIDField IRUGUID;
    CTextField IREmail;
    CDatetimeField IRStatDT;
    CIntField IRStatSE;
    CIntField IRStatWV;
    CIntField IRStatPV;
    CGUIDField IRStatCG;
};

// ShrActive: Sharing activity records.
class CT_Activity : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_Activity)
public:
    CT_Activity();

    CGUIDField ACCGuid;
    CGUIDField ACOGuid;
    CFlagField ACType;
    CDatetimeField ACDate;
    CFlagField ACAct;
};

// ListedFile: a contact's picture kept under an id of its own, because another record held the id
// he lists it by first (another member's, or the user's). What is sent to him names it by the id
// he lists it by; the user's rows name it by the id it is kept under.
class CT_ListedFiles : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_ListedFiles)
public:
    CT_ListedFiles();

    CGUIDField LI_FileGUI;  // the id it is kept under
    CGUIDField LI_OwnCGui;  // the member who lists it
    CGUIDField LI_Listed;   // the id he lists it by
};

// InBox: Inbox items.
class CT_InBox : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_InBox)
public:
    CT_InBox();

    CDatetimeField INDate;
    CGUIDField INUni;
    CGUIDField INSndrG;
    CFlagField INType;
    CFlagField INRStat;
    CBoolField INLinkOk;
    CGUIDField INCLGuid;
    CGUIDField INMAGuid;
    CGUIDField INUName;
    CTextField INAlias;
    CGUIDField INConGd;
    CTextField INCoName;
    CFlagField INCoType;
    CFlagField INCoRate;
    CTextField INWebLnk;
    CTextField INWebNam;
    CGUIDField INSrvLnk;
    CMemoField INText;
};

// ContctBas: The previous version's contact layout, read only by the conversion of an old database.
class CT_ContactBaseInfo_10 : public CDBTable {
    TARVO_DB_ROW_DECLARE(CT_ContactBaseInfo_10)
public:
    CT_ContactBaseInfo_10();

    CGUIDField CB_UserGUI;
    CGUIDField CB_Machine;
    CTextField CB_Contact;
    CTextField CB_Alias;
    CFlagField CB_ChatSet;
    CFlagField CB_InviSet;
    CBoolField CB_HasAdul;
    CBoolField CB_AllowsA;
    CTextField CB_Bio;
    CDatetimeField CB_Birthda;
    CFlagField CB_GenderF;
    CTextField CB_TypeMap;
    CTextField CB_Categor;
    CDatetimeField CB_DateAdd;
    CTextField CB_IntHost;
    CTextField CB_ExtHost;
    CTextField CB_PublicK;
    CIntField CB_IntPort;
    CIntField CB_ExtPort;
    CDatetimeField CB_LastPin;
    CFlagField CB_ThemToM;
    CFlagField CB_MeToThe;
    CDatetimeField CB_LastRef;
    CFlagField CB_StatusF;
    CIntField CB_Connect;
    CIntField CB_UploadC;
    CIntField CB_Downloa;
    CGUIDField CB_AvatarF;
    CGUIDField CB_ProfleG;
    CBoolField CB_IsFireW;
    CTextField CE_FullNam;
    CTextField CE_City;
    CTextField CE_Country;
    CTextField CE_Website;
    CTextField CB_Email;
};

// The index statements, run one by one after the tables exist, on every open; a statement
// that fails because its index already exists is harmless.
inline constexpr int kIndexStatementCount = 48;
extern const char* const kIndexStatements[kIndexStatementCount];
